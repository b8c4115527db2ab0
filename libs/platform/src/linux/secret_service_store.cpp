#include "secret_service_store.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace platform::detail {
namespace {

constexpr const char* kSchemaName = "org.thevornzandri.Overlay.UserDataKey";
constexpr const char* kProductAttribute = "product";

const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {kProductAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

template <class T>
struct ObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref<T>>;

struct ObjectListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// The secret's memory is wiped by libsecret when the last reference goes.
struct SecretValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Runs one asynchronous GLib call on a main context private to this call (as libsecret's own
// blocking calls do), and cancels it when it has not finished within the timeout. The calling
// thread's default context is left untouched.
class BoundedCall {
public:
    explicit BoundedCall(std::chrono::milliseconds timeout)
        : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
        timer_ = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(timer_, &BoundedCall::on_timeout, this, nullptr);
        g_source_attach(timer_, context_);
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;
    ~BoundedCall() {
        if (result_) g_object_unref(result_);
        g_source_destroy(timer_);
        g_source_unref(timer_);
        // Objects released after the call (the search's items) end their bus subscriptions with
        // a cleanup posted to this context; run it before the context goes, or it never runs.
        while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }

    GCancellable* cancellable() const { return cancellable_; }
    static void on_ready(GObject*, GAsyncResult* result, gpointer self) {
        static_cast<BoundedCall*>(self)->result_ = G_ASYNC_RESULT(g_object_ref(result));
    }
    // Iterates the private context until the call has finished (a cancelled call finishes too,
    // with G_IO_ERROR_CANCELLED).
    GAsyncResult* wait() {
        while (!result_) g_main_context_iteration(context_, TRUE);
        return result_;
    }
    bool timed_out() const { return timed_out_; }

private:
    static gboolean on_timeout(gpointer self) {
        auto* call = static_cast<BoundedCall*>(self);
        call->timed_out_ = true;
        g_cancellable_cancel(call->cancellable_);
        return G_SOURCE_REMOVE;
    }

    GMainContext* context_;
    GCancellable* cancellable_;
    GSource* timer_ = nullptr;
    GAsyncResult* result_ = nullptr;
    bool timed_out_ = false;
};

std::string call_error(const char* what, const BoundedCall& call, const ErrorPtr& error) {
    if (call.timed_out()) return std::string(what) + ": the Secret Service did not answer in time";
    return std::string(what) + ": " + (error ? error->message : "unknown error");
}

bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    // Without an address GLib looks for the bus socket in the runtime folder, else it would try
    // to launch a bus of its own: only the socket counts here.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<UserDataKey> key_from_hex(std::string_view hex) {
    if (hex.size() != 2 * UserDataKey::kSize) return std::nullopt;
    UserDataKey::Bytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
            return std::nullopt;
        }
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    UserDataKey key(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return key;
}

}  // namespace

struct SecretServiceStore::ServiceRead {
    enum class Entry { Found, Missing, Damaged } entry = Entry::Missing;
    UserDataKey key;
};

bool secret_service_answers(std::chrono::milliseconds timeout) {
    if (!session_bus_known()) return false;
    BoundedCall call(timeout);
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), &BoundedCall::on_ready, &call);
    GError* raw_error = nullptr;
    SecretService* service = secret_service_get_finish(call.wait(), &raw_error);
    ErrorPtr error(raw_error);
    if (!service) return false;
    g_object_unref(service);
    return true;
}

SecretServiceStore::SecretServiceStore(std::string product, std::chrono::milliseconds timeout,
                                       std::filesystem::path local_data_dir)
    : product_(std::move(product)), timeout_(timeout), key_file_(std::move(local_data_dir)) {}

base::Result<SecretServiceStore::ServiceRead> SecretServiceStore::look_up() {
    GError* raw_error = nullptr;
    ObjectPtr<SecretService> service;
    {
        BoundedCall call(timeout_);
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, call.cancellable(), &BoundedCall::on_ready, &call);
        service.reset(secret_service_get_finish(call.wait(), &raw_error));
        ErrorPtr error(raw_error);
        if (!service) return base::fail(call_error("Secret Service", call, error));
    }
    // The items themselves rather than a plain password lookup: a lookup answers "nothing" for
    // an item in a locked keyring, and a key made then would hide the real one. The item objects
    // live for this call only, so their locked state is the service's, never a stale copy.
    std::unique_ptr<GHashTable, HashTableUnref> attributes(
        secret_attributes_build(key_schema(), kProductAttribute, product_.c_str(), nullptr));
    BoundedCall call(timeout_);
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    secret_service_search(service.get(), key_schema(), attributes.get(), flags, call.cancellable(),
                          &BoundedCall::on_ready, &call);
    std::unique_ptr<GList, ObjectListFree> items(secret_service_search_finish(service.get(), call.wait(), &raw_error));
    ErrorPtr error(raw_error);
    if (error) return base::fail(call_error("Secret Service search", call, error));

    ServiceRead read;
    bool locked = false;
    for (GList* node = items.get(); node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item));
        read.entry = ServiceRead::Entry::Damaged;
        if (!value) continue;
        gsize size = 0;
        const gchar* text = secret_value_get(value.get(), &size);
        if (auto key = key_from_hex(std::string_view(text, size))) {
            read.entry = ServiceRead::Entry::Found;
            read.key = *key;
            return read;
        }
    }
    if (read.entry == ServiceRead::Entry::Missing && locked) {
        return base::fail("the keyring that holds the key is locked");
    }
    return read;
}

base::Status SecretServiceStore::store(const UserDataKey& key) {
    std::string hex(2 * UserDataKey::kSize, '0');
    for (std::size_t i = 0; i < key.bytes().size(); ++i) {
        hex[2 * i] = kHexDigits[key.bytes()[i] >> 4];
        hex[2 * i + 1] = kHexDigits[key.bytes()[i] & 0x0f];
    }
    const std::string label = product_ + " user data key";
    BoundedCall call(timeout_);
    secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), hex.c_str(), call.cancellable(),
                          &BoundedCall::on_ready, &call, kProductAttribute, product_.c_str(), nullptr);
    OPENSSL_cleanse(hex.data(), hex.size());
    GError* raw_error = nullptr;
    const bool stored = secret_password_store_finish(call.wait(), &raw_error);
    ErrorPtr error(raw_error);
    if (!stored) return base::fail(call_error("Secret Service store", call, error));
    return base::ok();
}

base::Result<std::optional<UserDataKey>> SecretServiceStore::find_key() {
    auto read = look_up();
    if (!read) return base::fail(read.error());
    switch (read->entry) {
        case ServiceRead::Entry::Found: return std::optional<UserDataKey>(read->key);
        case ServiceRead::Entry::Damaged: return base::fail("the Secret Service item is damaged");
        case ServiceRead::Entry::Missing: break;
    }
    // A key made while no Secret Service answered.
    return key_file_.find_key();
}

base::Result<std::optional<UserDataKey>> SecretServiceStore::find_existing() {
    auto read = look_up();
    if (!read) return base::fail(read.error());
    if (read->entry == ServiceRead::Entry::Found) return std::optional<UserDataKey>(read->key);
    if (read->entry == ServiceRead::Entry::Missing) {
        // A usable key file is the key; a broken one is no reason to refuse making one here.
        auto in_file = key_file_.find_key();
        if (in_file && *in_file) return in_file;
    }
    return std::optional<UserDataKey>{};
}

base::Result<UserDataKey> SecretServiceStore::find_or_make_key() {
    // Looked for first without the lock: once the key exists, that is all a use needs.
    auto found = find_existing();
    if (!found) return base::fail(found.error());
    if (*found) return **found;
    // The service has no lock of its own; the key folder's lock keeps first uses apart.
    auto lock = key_file_.lock_for_making();
    if (!lock) return base::fail(lock.error());
    found = find_existing();
    if (!found) return base::fail(found.error());
    if (*found) return **found;
    // A damaged item is replaced: storing under the same attributes overwrites it.
    auto key = UserDataKey::generate();
    if (!key) return base::fail(key.error());
    const bool stored = static_cast<bool>(store(*key));
    // What the service holds now is the key, even if a maker outside our lock stored another
    // (or a store that reported a failure went through after all).
    auto kept = look_up();
    if (!kept) return base::fail(kept.error());
    if (kept->entry == ServiceRead::Entry::Found) return kept->key;
    if (stored || kept->entry != ServiceRead::Entry::Missing) {
        return base::fail("the Secret Service did not keep the key");
    }
    // A service that answers but keeps nothing (no default keyring, a prompt nobody can see):
    // the key file then, which is found after the service's empty answer from now on.
    return key_file_.find_or_make_key_locked();
}

}  // namespace platform::detail
