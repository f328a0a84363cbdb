// Points the registry at a private file in a fresh temporary folder for the life of the object, so a
// test never touches the user's registry nor another test's.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

class TempRegistry {
public:
    // The folder is made in parent, by default the test program's private temporary folder; a test that
    // works as another user too names a folder that user may enter.
    explicit TempRegistry(const std::string& parent = "") {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = !parent.empty() ? parent : tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
        std::string pattern = base + "/zt-registry-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        dir_ = pattern;
        path_ = dir_ + "/registry.txt";
        if (const char* old = std::getenv("ZELTO_REGISTRY")) {
            old_ = old;
            hadOld_ = true;
        }
        ::setenv("ZELTO_REGISTRY", path_.c_str(), 1);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;
    ~TempRegistry() {
        if (hadOld_) {
            ::setenv("ZELTO_REGISTRY", old_.c_str(), 1);
        } else {
            ::unsetenv("ZELTO_REGISTRY");
        }
        if (DIR* d = ::opendir(dir_.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") {
                    ::unlink((dir_ + "/" + name).c_str());
                }
            }
            ::closedir(d);
        }
        ::rmdir(dir_.c_str());
    }

    const std::string& Path() const { return path_; }
    const std::string& Dir() const { return dir_; }

    std::string Text() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void Write(const std::string& text) const {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << text;
    }

private:
    std::string dir_;
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};
