/*
 * Derives each page's output path from its photo's path, and makes a batch's paths distinct from
 * each other and from the photos themselves, comparing files by device and inode. batchPageNames
 * calls pageName with rising copy numbers until a name is free, and reports each renamed page in
 * notes.
 */
#include "tools/PageNames.h"

#include <set>
#include <sys/stat.h>
#include <utility>

std::string pageName(const std::string& input, const std::string& folder, int copy, const std::string& extension)
{
    const auto slash = input.rfind('/');
    std::string base = slash == std::string::npos ? input : input.substr(slash + 1);
    // The condition dot > 0 keeps a leading dot: ".hidden" stays whole, while "a.b.jpg" becomes
    // "a.b".
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0)
        base.erase(dot);
    if (copy > 1)
        base += "-" + std::to_string(copy);
    // With no folder the page goes beside the photo: "in/p.jpg" with copy 2 and ".png" gives
    // "in/p-2-scan.png", and a bare "p.jpg" gives "p-scan.png".
    const std::string place =
        !folder.empty() ? folder + "/" : slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    return place + base + "-scan" + extension;
}

bool isSameFile(const std::string& input, const std::string& output)
{
    struct stat in {}, out {};
    // Returns false when either path cannot be stat'ed, so an output that does not exist yet is
    // never taken for the input.
    return ::stat(input.c_str(), &in) == 0 && ::stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino;
}

std::vector<std::string> batchPageNames(const std::vector<std::string>& inputs, const std::string& folder,
                                        std::vector<std::string>* notes, const std::string& extension)
{
    // The photos as files, so a name that is one of them (also through a
    // link, or a second spelling of the folder) is never given to a page.
    std::set<std::pair<dev_t, ino_t>> photos;
    for (const std::string& input : inputs) {
        struct stat info {};
        if (::stat(input.c_str(), &info) == 0)
            photos.insert({info.st_dev, info.st_ino});
    }
    auto isPhoto = [&](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && photos.count({info.st_dev, info.st_ino}) > 0;
    };

    std::set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(inputs.size());
    for (const std::string& input : inputs) {
        const std::string usual = pageName(input, folder, 1, extension);
        std::string name = usual;
        // Copy numbers start at 2 because copy 1 is the usual name, so a/p.jpg and b/p.jpg going
        // into one folder give p-scan.png and p-2-scan.png.
        for (int copy = 2; taken.count(name) > 0 || isPhoto(name); ++copy)
            name = pageName(input, folder, copy, extension);
        if (name != usual && notes) {
            notes->push_back(input + ": its page goes to " + name + ", since " + usual + " is " +
                             (taken.count(usual) > 0 ? "the page of another photo of this run" : "an input photo"));
        }
        taken.insert(name);
        names.push_back(std::move(name));
    }
    return names;
}
