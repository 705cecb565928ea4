// Rewrites one large item for ever, alternating its content, until killed:
// the atomic-write test kills it in the middle of a write.
#include "ObjectLoaderTestSupport.h"

#include "nvk/UnencryptedObjectLoader.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    nvk::UnencryptedObjectLoader<nvk::test_support::Note> loader(nvk::URL::fileURL(argv[1], true),
                                                                 nvk::ObjectLoaderDecodingFailurePolicy::deleteFile());
    const std::string a(4 << 20, 'A');
    const std::string b(4 << 20, 'B');
    for (std::int64_t revision = 1;; ++revision) {
        loader.persist({"note", revision % 2 ? a : b, revision});
    }
}
