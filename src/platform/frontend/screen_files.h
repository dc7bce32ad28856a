// Writing what the front ends make of the screen (dumps, pictures) into files: a named file, a
// file inside a folder reached through no link, or the next free STEM-N in a folder. Depends on
// the host file helpers only.
#pragma once
#include <filesystem>
#include <string>

namespace kmqt::frontend {

// Each throws std::runtime_error "cannot write WHAT to NAME: why" when it cannot; `what` says
// what was written ("the screen", "the picture").

// `bytes` as the whole of `path`.
void write_host_file(const std::filesystem::path& path, const std::string& bytes, const std::string& what);
// `bytes` as the whole of `rel` inside `dir`, following no link on the way (a link in the
// folder cannot send them elsewhere); the message names `rel`.
void write_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& rel, const std::string& bytes,
                        const std::string& what);
// `bytes` as a new file STEM-N.EXT in `dir` (the lowest N not taken, `ext` with its dot), made
// there and not through a link; returns its path.
std::filesystem::path write_file_new(const std::filesystem::path& dir, const std::string& stem, const std::string& ext,
                                     const std::string& bytes, const std::string& what);

}  // namespace kmqt::frontend
