/*
 * Stores the overlay token and the per-address cookies as protected files, and caches the user
 * key. Reads go through read_plain and a JSON reader; writes go through write_protected, which
 * needs the key store and creates the folder. Secrets are passed to remember_secret on loading and
 * on saving so that crash reports can be scrubbed of them. Cookie changes read, edit and rewrite
 * the whole jar under jar_mutex_, and CachedKeyStore lets one thread at a time look for the key.
 */
#include "vornpilot/credential_files.hpp"

#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/held_secrets.hpp"
#include "base/json.hpp"
#include "base/thread.hpp"
#include "base/text.hpp"
#include "corvanth/private_file.hpp"

namespace thevorn_overlay_lib::vornpilot {

base::Result<OverlayToken> read_overlay_token(std::string_view text) {
    auto value = base::parse_json_strict(text);
    if (!value) return base::fail(std::move(value.error()));
    OverlayToken token;
    // Two forms are accepted: a two-string array with the token first, and an object with named
    // fields. write_overlay_token produces the object.
    if (value->is_array()) {
        if (value->size() != 2 || !(*value)[0].is_string() || !(*value)[1].is_string()) {
            return base::fail("invalid OverlayToken array");
        }
        token.token = (*value)[0].get<std::string>();
        token.steam_id = (*value)[1].get<std::string>();
        return token;
    }
    if (!value->is_object()) {
        return base::fail("invalid type: " + base::describe_json_value(*value) + ", expected struct OverlayToken");
    }
    base::FieldReader fields(*value);
    auto text_token = fields.string("token");
    if (!text_token) return base::fail(std::move(text_token.error()));
    auto steam_id = fields.string("steam_id");
    if (!steam_id) return base::fail(std::move(steam_id.error()));
    token.token = std::move(*text_token);
    token.steam_id = std::move(*steam_id);
    return token;
}

std::string write_overlay_token(const OverlayToken& token) {
    base::OrderedJson out = base::OrderedJson::object();
    out["token"] = token.token;
    out["steam_id"] = token.steam_id;
    return base::to_compact_json(out);
}

base::Result<CookieJar> read_cookie_jar(std::string_view text) {
    auto value = base::parse_json_strict(text);
    if (!value) return base::fail(std::move(value.error()));
    if (!value->is_object()) return base::fail("invalid type: " + base::describe_json_value(*value) + ", expected a map");
    CookieJar jar;
    for (const auto& [address, cookie] : value->items()) {
        if (!cookie.is_string()) return base::fail("invalid type: " + base::describe_json_value(cookie) + ", expected a string");
        jar.emplace(address, cookie.get<std::string>());
    }
    return jar;
}

void remember_cookie(std::string_view header) {
    base::remember_secret(header);
    // Each value on its own too: a report may quote one cookie of the header.
    std::size_t start = 0;
    // For "a=1; b=2" this remembers 1 and 2 besides the whole header. The split is at the first
    // "=", so "k=x=y" gives x=y.
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view pair = header.substr(start, end - start);
        if (const auto equals = pair.find('='); equals != std::string_view::npos) {
            base::remember_secret(base::trim_unicode(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
}

CredentialFiles::CredentialFiles(std::filesystem::path local_data_dir, std::shared_ptr<platform::UserDataKeyStore> keys)
    : dir_(std::move(local_data_dir)), keys_(std::move(keys)) {}

// A missing key store, an unreadable file and a failed decryption all give nullopt, so callers
// cannot tell them apart; read_jar looks at the file's existence for that reason.
std::optional<std::string> CredentialFiles::read_plain(const std::filesystem::path& path) const {
    if (!keys_) return std::nullopt;
    auto bytes = base::read_file(path);
    if (!bytes) return std::nullopt;
    auto plain = platform::unprotect_user_data(*keys_, *bytes);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

base::Status CredentialFiles::write_protected(const std::filesystem::path& path, std::string_view plain) {
    if (!keys_) return base::fail("no key store");
    // Protection comes before any file work, so a key failure leaves the stored file as it was.
    auto protected_bytes = platform::protect_user_data(*keys_, plain);
    if (!protected_bytes) return base::fail(std::move(protected_bytes.error()));
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) return base::fail(ec.message());
    return corvanth::write_private_file(path, *protected_bytes);
}

std::optional<OverlayToken> CredentialFiles::load_token() const {
    auto plain = read_plain(token_path());
    if (!plain) return std::nullopt;
    auto token = read_overlay_token(*plain);
    if (!token) return std::nullopt;
    // Scrubbed from crash reports wherever it turns up.
    base::remember_secret(token->token);
    return std::move(*token);
}

base::Status CredentialFiles::save_token(const OverlayToken& token) {
    base::remember_secret(token.token);
    return write_protected(token_path(), write_overlay_token(token));
}

base::Status CredentialFiles::delete_token() {
    std::error_code ec;
    std::filesystem::remove(token_path(), ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return base::fail(ec.message());
    return base::ok();
}

CookieJar CredentialFiles::load_jar() const { return read_jar().jar; }

CredentialFiles::JarRead CredentialFiles::read_jar() const {
    std::error_code ec;
    const bool present = std::filesystem::exists(jar_path(), ec);
    auto plain = read_plain(jar_path());
    // An absent file is an empty jar; a present one that cannot be decrypted is unreadable, and so
    // is one that decrypts to bad JSON below. jar_for_change needs the difference.
    if (!plain) return {{}, present};
    auto jar = read_cookie_jar(*plain);
    if (!jar) return {{}, true};
    for (const auto& [address, cookie] : *jar) remember_cookie(cookie);
    return {std::move(*jar), false};
}

std::optional<std::string> CredentialFiles::cookie_for(const std::string& address) const {
    auto jar = load_jar();
    const auto it = jar.find(address);
    if (it == jar.end()) return std::nullopt;
    return it->second;
}

base::Status CredentialFiles::save_jar(const CookieJar& jar) {
    base::Json out = base::Json::object();
    for (const auto& [address, cookie] : jar) out[address] = cookie;
    return write_protected(jar_path(), base::to_compact_json(out));
}

// Called with jar_mutex_ held. Once an unreadable file has been moved aside the change starts from
// an empty jar; if the move fails, the change fails and nothing is written over the file.
base::Result<CookieJar> CredentialFiles::jar_for_change() {
    auto read = read_jar();
    if (read.unreadable) {
        // The other sites' cookies may still come back (the key store may only be away): the
        // jar that cannot be read now is kept beside the new one instead of written over.
        if (auto aside = base::move_aside_corrupt(jar_path()); !aside) return base::fail(std::move(aside.error()));
    }
    return std::move(read.jar);
}

base::Status CredentialFiles::set_cookie(const std::string& address, const std::string& cookie) {
    // Held from the read to the save: otherwise two changes could start from the same jar and the
    // later save would drop the other's cookie.
    std::lock_guard lock(jar_mutex_);
    auto jar = jar_for_change();
    if (!jar) return base::fail(std::move(jar.error()));
    remember_cookie(cookie);
    (*jar)[address] = cookie;
    return save_jar(*jar);
}

base::Status CredentialFiles::remove_cookie(const std::string& address) {
    std::lock_guard lock(jar_mutex_);
    auto jar = jar_for_change();
    if (!jar) return base::fail(std::move(jar.error()));
    jar->erase(address);
    return save_jar(*jar);
}

platform::UserDataKeyStore& CachedKeyStore::inner() {
    // Opened on first need. Both callers hold look_mutex_, which is what keeps two threads from
    // opening it twice.
    if (!inner_) inner_ = open_();
    return *inner_;
}

std::optional<platform::UserDataKey> CachedKeyStore::known() {
    // mutex_ is held just for the copy, so a known key can be had while another thread sits in a
    // slow lookup under look_mutex_.
    std::lock_guard lock(mutex_);
    return key_;
}

base::Result<std::optional<platform::UserDataKey>> CachedKeyStore::find_key() {
    if (auto key = known()) return key;
    if (!may_wait()) return base::fail("user key not ready");
    std::lock_guard look(look_mutex_);
    // Asked again because another thread may have found the key while this one waited for
    // look_mutex_.
    if (auto key = known()) return key;
    auto found = inner().find_key();
    // A lookup that finds no key is not cached, so the next call asks the store again.
    if (found && *found) {
        std::lock_guard lock(mutex_);
        key_ = **found;
    }
    return found;
}

base::Result<platform::UserDataKey> CachedKeyStore::find_or_make_key() {
    if (auto key = known()) return *key;
    if (!may_wait()) return base::fail("user key not ready");
    // Two threads that both lack a key take turns here, and the second finds the one the first
    // made.
    std::lock_guard look(look_mutex_);
    if (auto key = known()) return *key;
    auto made = inner().find_or_make_key();
    if (made) {
        std::lock_guard lock(mutex_);
        key_ = *made;
    }
    return made;
}

// Decides by thread name alone, so renaming the main thread changes the answer.
bool may_wait_for_user_key() { return base::current_thread_name() != "main"; }

}  // namespace thevorn_overlay_lib::vornpilot
