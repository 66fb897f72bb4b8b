#pragma once

#include <string>

namespace qm {

// Opens a shared library at run time, for the features that load theirs on
// first use rather than at start, and binds its routines one by one. What
// cannot be opened or found is logged once, with what is lost for it. The
// library is never closed: the bound routines stay valid for the whole run.
class LibraryBinder {
public:
    // Opens `soname` now. `loss` says what cannot work without it
    // ("no transfers can be made").
    LibraryBinder(const char* soname, std::string loss);

    bool isOpen() const { return library_ != nullptr; }
    // Sets `slot` to the routine `name`, or to null when the library lacks it.
    template <class F> void bind(F& slot, const char* name) { slot = reinterpret_cast<F>(routine(name)); }
    // Open, and every routine asked for was found.
    bool allBound() const { return isOpen() && !missing_; }

private:
    void* routine(const char* name);
    // "libcurl.so.4: " and so on, as each log line starts.
    std::string heading() const;

    const char* soname_;
    std::string loss_;
    void* library_ = nullptr;
    bool missing_ = false;
};

}  // namespace qm
