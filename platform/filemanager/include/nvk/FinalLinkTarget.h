#pragma once
// Where a write to a path lands when the path's last component is a
// symbolic link: the links followed one after another (a relative target
// from its link's folder), at most 40 of them, as the kernel follows
// them. A path that is no link, or a link that leads nowhere, gives the
// path the last link names. Throws the file error of writing (ELOOP past
// 40 links). Blocks on the file system; callable from any thread.
//
// Writers that replace a file by renaming a new one over it rename over
// this path, so a link stays a link and the file it leads to gets the new
// contents.

#include <filesystem>

namespace nvk {

std::filesystem::path finalLinkTarget(const std::filesystem::path& path);

}  // namespace nvk
