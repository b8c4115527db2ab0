// Protects one text with the user's key store the way a starting program would, for the tests
// of first uses in several processes at once.
//   user_data_key_tool LOCAL_DATA_DIR PRODUCT|- TEXT
// "-" uses the key file alone. The tool waits until its standard input closes (so that all
// processes start together), then prints the blob in hexadecimal and the store's kind on a
// second line.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/user_data.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s LOCAL_DATA_DIR PRODUCT|- TEXT\n", argv[0]);
        return 2;
    }
    const std::string product = argv[2];
    std::unique_ptr<platform::UserDataKeyStore> keys;
    if (product == "-") {
        keys = platform::open_user_data_key_file(argv[1]);
    } else {
        keys = platform::open_user_data_key_store(argv[1], {.product = product});
    }
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    auto blob = platform::protect_user_data(*keys, std::string(argv[3]));
    if (!blob) {
        std::fprintf(stderr, "%s\n", blob.error().c_str());
        return 1;
    }
    for (std::uint8_t b : *blob) std::printf("%02x", b);
    std::printf("\n%.*s\n", static_cast<int>(keys->kind().size()), keys->kind().data());
    return 0;
}
