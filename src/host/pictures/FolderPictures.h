#pragma once
// The cover file of an album's folder, by the names both hosts that read
// the files here use: the embedded host's, and the MPD host's when MPD's
// music folder is readable here (MPD's own albumart finds cover.* only, in
// the letter case MPD looks for).

#include <string>

namespace FolderPictures {

// An existing picture file in the folder ("" when none): cover, folder,
// front, albumart, then *front*, with the extension jpg, jpeg, png, gif,
// bmp or webp, letter case ignored; among equals the first name in byte
// order. *pbReadable: whether the folder could be listed at all.
std::string CoverFile(const std::string& strDir, bool* pbReadable = nullptr);

} // namespace FolderPictures
