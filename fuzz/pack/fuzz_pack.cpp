// Feeds untrusted bytes to every payload reader. The first byte picks the reader; the rest is
// its input. Readers that write files write into one private temp directory whose contents are
// removed after each input, and nothing may appear outside it.
#include "platform/private_temp_dir.h"
#include "projector/pack/additional_files.h"
#include "projector/pack/movie_list.h"
#include "projector/pack/pack_error.h"
#include "projector/pack/packed_block.h"
#include "projector/pack/profile_identity.h"
#include "projector/pack/profile_values.h"
#include "projector/pack/projector_payloads.h"
#include "projector/pack/region_masks.h"
#include "projector/pack/resource_block.h"
#include "projector/pack/settings_record.h"

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace kelpo::pack;
using kelpo::platform::PrivateTempDir;

// The sandbox: a parent directory that must hold nothing but the temp directory.
struct Sandbox {
    PrivateTempDir parent = PrivateTempDir::create();
    fs::path temp = parent.path() / "temp";

    Sandbox() { fs::create_directory(temp); }

    void check_and_clear() {
        for (const auto& e : fs::directory_iterator(parent.path())) {
            if (e.path() != temp) std::abort(); // something escaped the temp directory
        }
        for (const auto& e : fs::directory_iterator(temp)) fs::remove_all(e.path());
    }
};

Sandbox& sandbox() {
    static Sandbox s;
    return s;
}

void use_payloads(const ProjectorPayloads& p, const fs::path& temp) {
    MemoryProfileStore profile;
    load_settings(p, profile, temp, {});
    load_movie_list(p, temp, {});
    load_region_masks(p, temp, {});
    extract_default_about_picture(p, temp, {});
    if (p.archive()) {
        p.archive()->extract("", temp, {});
        p.archive()->extract("a/b", temp, {});
    }
    if (p.resources()) {
        for (const auto& e : p.resources()->entries()) {
            try {
                p.read_packed(e.type, e.name);
            } catch (const PackError&) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Sandbox& box = sandbox();
    const uint8_t selector = data[0] % 8;
    std::span<const uint8_t> input(data + 1, size - 1);
    try {
        switch (selector) {
        case 0: unpack_block(input); break;
        case 1: write_settings(read_settings(input, box.temp, {})); break;
        case 2: read_movie_list(input, box.temp, box.temp, {}); break;
        case 3: read_region_masks(input, box.temp, {}); break;
        case 4: {
            auto files = AdditionalFiles::parse(input, {});
            files.extract("", box.temp, {});
            break;
        }
        case 5: ResourceBlock::parse(input); break;
        case 6: read_profile_identity(input, "app"); break;
        case 7: use_payloads(ProjectorPayloads::from_bytes(input, {}), box.temp); break;
        }
    } catch (const PackError&) {
    }
    box.check_and_clear();
    return 0;
}
