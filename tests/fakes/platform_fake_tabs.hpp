#pragma once
// The platform paths of the dinosaur, storage, library and pack tabs, for the platform fake: the
// pack (friends, requests, groups, messages and typed media) with state, the chat-command charges
// and charge gifts (each outcome code; pending for a number of reads), and demo content for the
// stored dinosaurs, the garage, the cemetery, the feature switches and the guide catalogue.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace thevorn_fakes {

struct TabAnswer {
    int status = 200;
    std::string body;  // JSON text
};

struct PackMessage {
    std::int64_t id = 0;
    std::string from;  // member id
    std::string body;
    std::vector<std::string> media;  // media ids
    std::string at;
};

class PlatformTabs {
public:
    PlatformTabs();

    // Answers the request when its path is one of the tabs' paths. `params` is the decoded query.
    std::optional<TabAnswer> serve(const std::string& method, const std::string& path,
                                   const std::multimap<std::string, std::string>& params, const std::string& body);

    // Reads of a gift's state that still answer "pending" before it succeeds (2 at first).
    void set_transfer_pending_reads(int reads) { pending_reads_ = reads; }
    // The storage migration switch of "/api/public/features" (off at first).
    void set_migration(bool on) { migration_ = on; }

private:
    std::optional<TabAnswer> serve_pack(const std::string& method, const std::string& path,
                                        const std::multimap<std::string, std::string>& params, const std::string& body);
    std::optional<TabAnswer> serve_actions(const std::string& path, const std::string& body);
    std::optional<TabAnswer> serve_transfers(const std::string& method, const std::string& path,
                                             const std::string& body);
    std::string chat_key(const std::string& kind, const std::string& id) const;

    struct Friend {
        std::string id, name, avatar;
    };
    struct Group {
        std::string id, name, owner;
        std::vector<std::string> members;
    };
    struct Media {
        std::string mime, data, filename;
    };
    struct Transfer {
        std::string recipient, command;
        int reads = 0;
    };

    std::string alias_ = "rider";  // the demo world's player, as the platform names him to friends
    bool share_map_ = true;
    std::vector<Friend> friends_;
    std::vector<Friend> incoming_;
    std::vector<std::string> outgoing_;
    std::vector<Group> groups_;
    std::map<std::string, std::vector<PackMessage>> chats_;
    std::map<std::string, Media> media_;
    std::map<std::string, Transfer> transfers_;
    std::int64_t next_id_ = 10;
    int pending_reads_ = 2;
    int parked_ = 0;                        // dinosaurs parked in the garage since start
    std::set<std::string> restored_;        // garage ids taken out again
    std::set<std::string> removed_graves_;  // graves deleted or revived
    bool migration_ = false;
};

}  // namespace thevorn_fakes
