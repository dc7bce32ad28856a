// The argument vector DOS hands the program, as writable C strings: the program changes
// argv[0] in place.
#pragma once
#include <string>
#include <vector>

namespace kmqt::app {

class ArgVector {
public:
    explicit ArgVector(const std::vector<std::string>& args) {
        for (const std::string& a : args) storage_.emplace_back(a.begin(), a.end()), storage_.back().push_back('\0');
        for (auto& s : storage_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::vector<char>> storage_;
    std::vector<char*> pointers_;
};

}  // namespace kmqt::app
