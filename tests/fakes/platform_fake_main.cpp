// The platform fake as a program of its own, for the demo: serves on 127.0.0.1 until
// interrupted and prints the origin to export as THEVORN_PLATFORM_URL. "--user" chooses who
// signs in through the login page: member (the default), non-member or steam-unverified.
#include <cstdlib>
#include <string>

#include "fake_program.hpp"
#include "platform_fake.hpp"

int main(int argc, char** argv) {
    int port = 0;
    thevorn_fakes::PlatformUser user = thevorn_fakes::PlatformUser::Member;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--port") port = std::atoi(value.c_str());
        if (flag == "--user" && value == "non-member") user = thevorn_fakes::PlatformUser::NonMember;
        if (flag == "--user" && value == "steam-unverified") user = thevorn_fakes::PlatformUser::SteamUnverified;
    }
    thevorn_fakes::PlatformFake fake;
    fake.set_login_user(user);
    return thevorn_fakes::serve_until_signal(fake, "platform fake", port);
}
