// The key file: where no Secret Service answers, the user's key is a 0600 file in a 0700 folder
// under the local data folder. One key per folder, whoever comes first, and nothing but a
// regular file of ours is ever taken for the key.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <fstream>
#include <thread>

#include "platform/user_data.hpp"
#include "user_data_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using platform::open_user_data_key_file;
using platform::protect_user_data;
using platform::unprotect_user_data;
using platform::UserDataKey;
using user_data_test::TempFolder;

// Most tests protect this text. FileAndFolderAreTheUsersOnlyWhateverTheUmask searches the key file
// for its tok_key_file part, so the two must change together.
const std::string kToken = R"({"token":"tok_key_file"})";

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 drops the file
// type bits and keeps the permissions. A missing path gives 0, which fails a comparison with 0700
// or 0600.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Sorted because directory_iterator promises no order, and the callers compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KeyFile : public testing::Test {
protected:
    // The fixture creates only temp_, not this folder, so a test that opens a store here starts
    // from a path that does not exist yet.
    fs::path local() const { return temp_.path() / "local"; }
    fs::path folder() const { return local() / platform::kUserDataKeyFolder; }
    fs::path key_file() const { return folder() / platform::kUserDataKeyFile; }

    TempFolder temp_;
};

TEST_F(KeyFile, FileAndFolderAreTheUsersOnlyWhateverTheUmask) {
    // A umask of 0 takes no bits away, so the exact 0700 and 0600 below must come from the store
    // itself. The umask belongs to the whole process, so it is put back before the first ASSERT,
    // which could leave the test early.
    const mode_t old_mask = ::umask(0);
    auto keys = open_user_data_key_file(local());
    auto blob = protect_user_data(*keys, kToken);
    ::umask(old_mask);
    ASSERT_TRUE(blob) << blob.error();
    EXPECT_EQ(keys->kind(), "key-file");
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key_file())));
    EXPECT_EQ(fs::file_size(key_file()), UserDataKey::kSize);
    EXPECT_EQ(read_bytes(key_file()).find("tok_key_file"), std::string::npos);
}

TEST_F(KeyFile, ExistingKeyIsFoundBeforeOneIsMade) {
    auto first = open_user_data_key_file(local());
    auto blob = protect_user_data(*first, kToken);
    ASSERT_TRUE(blob);
    const std::string key_bytes = read_bytes(key_file());
    // The inode is noted along with the bytes: a new file renamed into place would change the
    // inode, even if it held the same key.
    struct stat before {};
    ASSERT_EQ(::stat(key_file().c_str(), &before), 0);

    auto second = open_user_data_key_file(local());
    // Asks the call that is allowed to make a key. Had it made a new one, the first store's blob
    // would no longer open below.
    auto found = second->find_or_make_key();
    ASSERT_TRUE(found);
    auto plain = unprotect_user_data(*second, *blob);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(std::string(plain->begin(), plain->end()), kToken);
    EXPECT_TRUE(protect_user_data(*second, "again"));

    struct stat after {};
    ASSERT_EQ(::stat(key_file().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read_bytes(key_file()), key_bytes);
    EXPECT_EQ(mode_of(key_file()), 0600u);
}

TEST_F(KeyFile, LostKeyFailsAndReadingMakesNone) {
    auto keys = open_user_data_key_file(local());
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob);

    // The same store object stays in use after the removal, so a key it still remembers must not
    // outlive the file.
    fs::remove(key_file());
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
    // The answer has two layers: the outer result says whether the lookup worked, the inner
    // optional whether there is a key. A missing file is a lookup that worked and found nothing.
    auto found = keys->find_key();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    EXPECT_FALSE(fs::exists(key_file()));

    // With the whole tree gone, reading must not bring back even the folders.
    fs::remove_all(local());
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
    EXPECT_FALSE(fs::exists(local()));

    // The next save makes a new key, under which the old blob stays unreadable.
    ASSERT_TRUE(protect_user_data(*keys, kToken));
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
}

TEST_F(KeyFile, LooseModesAreTightened) {
    auto keys = open_user_data_key_file(local());
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob);
    // 0755 and 0644 let other users list the folder and read the key. Reading alone must tighten
    // both, and the blob must still open.
    fs::permissions(folder(), fs::perms(0755));
    fs::permissions(key_file(), fs::perms(0644));

    // A new store has read nothing yet, so it has to go to the file with the loose modes.
    auto plain = unprotect_user_data(*open_user_data_key_file(local()), *blob);
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
}

// One store reads the file once and keeps its key while the file stays the same file,
// unchanged; a replaced key, loosened modes or a removed file are seen at the next use.
TEST_F(KeyFile, KeptKeyFollowsTheFile) {
    auto keys = open_user_data_key_file(local());
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob);
    // Several reads through one store, so that it already holds the key when the file is swapped
    // below.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(unprotect_user_data(*keys, *blob));

    // Another key written over the file (as another copy of the program after a reset would).
    const std::string other(UserDataKey::kSize, 'k');
    // Written under another name and renamed over the key, so the swap is a single step and the
    // key file becomes a different inode. Length and mode are right for a key, so the old blob
    // must fail because the key differs, not because the file is refused.
    const fs::path aside = folder() / "other.key";
    write_bytes(aside, other);
    fs::permissions(aside, fs::perms(0600));
    fs::rename(aside, key_file());
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
    // The failed read above could also mean that no key was found; this shows that the store took
    // up the new file's bytes.
    auto found = keys->find_key();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(std::string((*found)->bytes().begin(), (*found)->bytes().end()), other);

    // Loosened modes are mended by the same store.
    fs::permissions(folder(), fs::perms(0755));
    fs::permissions(key_file(), fs::perms(0644));
    ASSERT_TRUE(keys->find_or_make_key());
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);

    // The file gone: no key, and none made by reading.
    fs::remove(key_file());
    found = keys->find_key();
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
}

TEST_F(KeyFile, LinkedFolderIsRefusedThenReplaced) {
    // Someone else's folder, with a key they know, linked in place of ours.
    const fs::path elsewhere = temp_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Exactly kSize bytes, so the length gives no ground for refusing this key.
    const std::string known_key(UserDataKey::kSize, 'K');
    write_bytes(elsewhere / platform::kUserDataKeyFile, known_key);
    fs::create_directories(local());
    fs::create_directory_symlink(elsewhere, folder());

    auto keys = open_user_data_key_file(local());
    // Here the lookup itself fails, unlike the missing file in LostKeyFailsAndReadingMakesNone,
    // where it works and finds no key.
    EXPECT_FALSE(keys->find_key());
    auto key = keys->find_or_make_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_NE(std::string(key->bytes().begin(), key->bytes().end()), known_key);
    // symlink_status does not follow links, so this holds only once a real folder stands in the
    // link's place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder())));
    EXPECT_EQ(mode_of(folder()), 0700u);
    // Making the key must act on the link and not through it: the linked folder keeps its one
    // file, with the same bytes.
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{platform::kUserDataKeyFile});
    EXPECT_EQ(read_bytes(elsewhere / platform::kUserDataKeyFile), known_key);
}

// Entries in the key file's place that must never be taken for the key. Each is refused when
// reading and moved aside (kept, not destroyed) when a key is made.
struct UnusableEntry {
    const char* name;
    // Puts the entry at key_file, whose parent folder already exists. elsewhere is a folder
    // outside the store for link targets. As a plain function pointer it takes only lambdas
    // without captures.
    void (*make)(const fs::path& key_file, const fs::path& elsewhere);
};

// The files one byte short and one byte long stand on either side of kSize, so a check for a
// minimum length alone would not pass.
const UnusableEntry kUnusableEntries[] = {
    {"link to a known key",
     [](const fs::path& key_file, const fs::path& elsewhere) {
         // The target has the full key length, so only the link tells it from a usable key file.
         // The test looks for these 'K' bytes later, both in the key it gets and in the untouched
         // target.
         write_bytes(elsewhere / "known.key", std::string(UserDataKey::kSize, 'K'));
         fs::create_symlink(elsewhere / "known.key", key_file);
     }},
    {"dangling link", [](const fs::path& key_file, const fs::path& elsewhere) {
         // The target is never created. A check that follows the link sees nothing there, though
         // the name is taken.
         fs::create_symlink(elsewhere / "missing.key", key_file);
     }},
    {"empty file (a cut write)", [](const fs::path& key_file, const fs::path&) { write_bytes(key_file, ""); }},
    {"one byte short",
     [](const fs::path& key_file, const fs::path&) { write_bytes(key_file, std::string(UserDataKey::kSize - 1, 'k')); }},
    {"one byte long",
     [](const fs::path& key_file, const fs::path&) { write_bytes(key_file, std::string(UserDataKey::kSize + 1, 'k')); }},
    {"folder", [](const fs::path& key_file, const fs::path&) { fs::create_directory(key_file); }},
    // Opening a pipe for reading would wait for a writer.
    {"named pipe", [](const fs::path& key_file, const fs::path&) { ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0); }},
};

TEST_F(KeyFile, UnusableEntriesAreNeverTakenForTheKey) {
    for (const UnusableEntry& entry : kUnusableEntries) {
        SCOPED_TRACE(entry.name);
        // Each entry gets a folder of its own in place of the fixture's, so the count of files
        // moved aside starts at zero.
        TempFolder temp;
        const fs::path local = temp.path() / "local";
        const fs::path key_file = local / platform::kUserDataKeyFolder / platform::kUserDataKeyFile;
        const fs::path elsewhere = temp.path() / "elsewhere";
        fs::create_directories(key_file.parent_path());
        fs::create_directories(elsewhere);
        entry.make(key_file, elsewhere);

        auto keys = open_user_data_key_file(local);
        auto found = keys->find_key();
        // A failed lookup and an empty one are both accepted; only getting a key would be wrong.
        EXPECT_FALSE(found && *found);
        auto key = keys->find_or_make_key();
        ASSERT_TRUE(key) << key.error();
        EXPECT_NE(std::string(key->bytes().begin(), key->bytes().end()), std::string(UserDataKey::kSize, 'K'));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key_file)));
        EXPECT_EQ(mode_of(key_file), 0600u);
        // A second store reads from disk, which shows that the key handed out is the one that was
        // written.
        auto again = open_user_data_key_file(local)->find_key();
        ASSERT_TRUE(again && *again);
        EXPECT_EQ(**again, *key);

        auto names = names_in(key_file.parent_path());
        // Zero would mean the unusable entry was destroyed, two that something was moved aside
        // twice.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& name) { return name.starts_with("user_data.key.corrupt-"); }),
                  1)
            << testing::PrintToString(names);
        // Only the "link to a known key" entry creates this file. Moving the link aside must leave
        // its target as it was.
        if (fs::exists(elsewhere / "known.key")) {
            EXPECT_EQ(read_bytes(elsewhere / "known.key"), std::string(UserDataKey::kSize, 'K'));
        }
    }
}

TEST_F(KeyFile, AnotherUsersFileOrFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    auto keys = open_user_data_key_file(local());
    auto blob = protect_user_data(*keys, kToken);
    ASSERT_TRUE(blob);
    // Any user id other than root's 0 would do. Root can open the file whoever owns it, so the
    // refusals below must come from a check of the owner and not from a denied open.
    constexpr uid_t kNobody = 65534;

    ASSERT_EQ(::chown(key_file().c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(keys->find_key());
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
    // The file goes back to root first, so the folder's owner is the only thing wrong in the
    // second half.
    ASSERT_EQ(::chown(key_file().c_str(), 0, 0), 0);

    ASSERT_EQ(::chown(folder().c_str(), kNobody, kNobody), 0);
    EXPECT_FALSE(keys->find_key());
    // Unlike a linked folder, which is replaced, a folder owned by another user stops even the
    // making of a key.
    EXPECT_FALSE(keys->find_or_make_key());
    EXPECT_FALSE(unprotect_user_data(*keys, *blob));
}

// Every first use racing on one fresh folder ends with one key: everything any of them
// protected opens with the key that stays.
TEST_F(KeyFile, FirstUsesInManyThreadsEndWithOneKey) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // A new folder each round makes every round a first use, and repeating gives the race more
        // chances to show.
        const fs::path local = temp_.path() / ("round" + std::to_string(round));
        // Each thread opens its store before waiting here, so the protect calls, where a key gets
        // made, start as close together as possible.
        std::barrier start(kThreads);
        // Sized before the threads start: each thread writes only its own element and the vector
        // never reallocates, so no lock is needed.
        std::vector<base::Result<std::vector<std::uint8_t>>> blobs(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // i is copied because the loop changes it while the threads run. The rest is taken by
            // reference and outlives the threads, which are joined in the same round.
            threads.emplace_back([&, i] {
                auto keys = open_user_data_key_file(local);
                start.arrive_and_wait();
                blobs[i] = protect_user_data(*keys, "thread " + std::to_string(i));
            });
        }
        for (auto& thread : threads) thread.join();
        auto keys = open_user_data_key_file(local);
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_TRUE(blobs[i]) << blobs[i].error();
            auto plain = unprotect_user_data(*keys, *blobs[i]);
            ASSERT_TRUE(plain) << "thread " << i << ": " << plain.error();
            EXPECT_EQ(std::string(plain->begin(), plain->end()), "thread " + std::to_string(i));
        }
        // The full list also shows that the race left no temporary files and no keys moved aside.
        EXPECT_EQ(names_in(local / platform::kUserDataKeyFolder),
                  (std::vector<std::string>{"user_data.key", "user_data.key.lock"}));
    }
}

TEST_F(KeyFile, FirstUsesInManyProcessesEndWithOneKey) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const fs::path local = temp_.path() / ("round" + std::to_string(round));
        std::vector<std::vector<std::string>> commands;
        for (int i = 0; i < kProcesses; ++i) {
            // The first item is both the program's path and its argv[0]. The "-" makes the tool
            // open the key file directly, without asking for a Secret Service.
            commands.push_back({THEVORN_USER_DATA_KEY_TOOL, local.string(), "-", "process " + std::to_string(i)});
        }
        auto runs = user_data_test::run_together(commands);
        // run_together stops at the first process it cannot start and returns fewer runs, so the
        // size is checked before runs is indexed.
        ASSERT_EQ(runs.size(), static_cast<std::size_t>(kProcesses));
        auto keys = open_user_data_key_file(local);
        for (int i = 0; i < kProcesses; ++i) {
            ASSERT_EQ(runs[i].status, 0) << runs[i].out;
            auto parsed = user_data_test::parse_tool_output(runs[i].out);
            ASSERT_TRUE(parsed) << runs[i].out;
            EXPECT_EQ(parsed->kind, "key-file");
            auto plain = unprotect_user_data(*keys, parsed->blob);
            ASSERT_TRUE(plain) << "process " << i << ": " << plain.error();
            EXPECT_EQ(std::string(plain->begin(), plain->end()), "process " + std::to_string(i));
        }
    }
}

// Where no Secret Service answers, the store is the key file, and finding that out does not
// hang: no bus at all, an address leading nowhere, a socket that never answers.
class NoSecretService : public testing::Test {
protected:
    void SetUp() override {
        // An unset variable is saved as nullopt and not as an empty string, so TearDown can unset
        // it again.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // An empty runtime folder keeps the tests away from the bus socket of a real session on
        // this machine.
        fs::create_directories(temp_.path() / "runtime");
        ::setenv("XDG_RUNTIME_DIR", (temp_.path() / "runtime").c_str(), 1);
    }
    // Runs after a failed ASSERT in the test body too, so later tests get the old environment
    // back.
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    // Half a second bounds the wait for a silent bus. The kind is checked before the first use, so
    // the choice of store must be settled on opening. A second call in one test finds the key file
    // made by the first.
    void expect_key_file_store() {
        platform::UserDataKeyStoreOptions options{.product = "TheVornZandriOverlayTest",
                                                  .secret_service_timeout = std::chrono::milliseconds(500)};
        auto keys = platform::open_user_data_key_store(temp_.path() / "local", options);
        EXPECT_EQ(keys->kind(), "key-file");
        auto blob = protect_user_data(*keys, kToken);
        ASSERT_TRUE(blob) << blob.error();
        EXPECT_TRUE(fs::is_regular_file(temp_.path() / "local" / platform::kUserDataKeyFolder / platform::kUserDataKeyFile));
        EXPECT_TRUE(unprotect_user_data(*keys, *blob));
    }

    TempFolder temp_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(NoSecretService, NoBusAddressAndNoBusSocket) {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    expect_key_file_store();
}

TEST_F(NoSecretService, AddressLeadingNowhere) {
    // The first address is well formed but has no socket behind it; the second is no address at
    // all.
    for (std::string address : {"unix:path=" + (temp_.path() / "missing").string(), std::string("nonsense")}) {
        SCOPED_TRACE(address);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        expect_key_file_store();
    }
}

TEST_F(NoSecretService, BusThatNeverAnswers) {
    // Accepts the connection (the kernel does, from the backlog) and never says a word.
    const fs::path socket_path = temp_.path() / "silent";
    int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array; snprintf stays within it and always ends the text with a
    // zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nothing ever calls accept. A client can still connect and send, then waits for a reply until
    // its own timeout ends it.
    ASSERT_EQ(::listen(silent, 16), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket_path.string()).c_str(), 1);
    expect_key_file_store();
    ::close(silent);
}

}  // namespace
