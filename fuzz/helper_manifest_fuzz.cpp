// The helper's manifest and its scan of the program folder. The first NUL-separated piece is a
// manifest; every further piece names a "<name>.uTMP" made in a scratch folder, a symbolic
// link to a file outside it for odd pieces, a regular file otherwise. The scan must delete every
// link and every unlisted file, follow no link and leave the outside file alone.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "upgrade/helper/upgrade_helper.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own in memory (/dev/shm) for one input.
fs::path NewScratch() {
    char name[] = "/dev/shm/helper-manifest-fuzz-XXXXXX";
    if (!::mkdtemp(name)) __builtin_trap();
    return name;
}

void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

bool Listed(const std::vector<talvoro::TManifestEntry>& release, const std::string& name) {
    return std::any_of(release.begin(), release.end(),
                       [&](const talvoro::TManifestEntry& e) { return e.name == name; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvoro;
    const auto pieces = fuzz::Pieces(fuzz::AsText(data, size));
    const auto release = ParseManifest(pieces[0]);
    if (release && ParseManifest(FormatManifest(*release)) != release) __builtin_trap();

    const fs::path scratch = NewScratch();
    const fs::path folder = scratch / "program";
    const fs::path outside = scratch / "outside";
    std::error_code ec;
    fs::create_directories(folder);
    Write(outside, "outside");
    fs::permissions(outside, fs::perms(0600));
    for (size_t i = 1; i < pieces.size() && i < 64; ++i) {
        const std::string& name = pieces[i];
        if (!IsInstallableFileName(name) || name.find('/') != std::string::npos ||
            name.size() > 200)
            continue;
        fs::path temp = folder / (name + kTempFileSuffix);
        if (fs::exists(fs::symlink_status(temp, ec))) continue;  // never written through a link
        if (i % 2)
            fs::create_symlink(outside, temp, ec);
        else
            Write(temp, name);
    }
    const auto entries = release.value_or(std::vector<TManifestEntry>{});
    DeleteUnlistedTempFiles(folder, entries);
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string file = entry.path().filename().string();
        std::string name = file.substr(0, file.size() - std::string_view(kTempFileSuffix).size());
        if (entry.is_symlink() || !Listed(entries, name)) __builtin_trap();
    }
    struct stat info {};
    if (::stat(outside.c_str(), &info) != 0 || info.st_size != 7 || (info.st_mode & 0777) != 0600)
        __builtin_trap();
    fs::remove_all(scratch, ec);
    return 0;
}
