/*
 * Opens a shared library with dlopen and looks up each symbol with dlsym. Every failure is logged
 * with the library's heading and the loss text. A missing symbol sets missing_, which allBound
 * reports after all binds; a library that never opened yields null silently.
 */
#include "base/LibraryBinder.h"

#include <utility>

#include <dlfcn.h>

#include "base/Log.h"

namespace qm {

LibraryBinder::LibraryBinder(const char* soname, std::string loss) : soname_(soname), loss_(std::move(loss))
{
    library_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* reason = ::dlerror();
        Log::log(heading() + "could not be loaded (" + (reason ? reason : "unknown reason") + "); " + loss_);
    }
}

void* LibraryBinder::routine(const char* name)
{
    void* found = library_ != nullptr ? ::dlsym(library_, name) : nullptr;
    if (found == nullptr && library_ != nullptr) {
        missing_ = true;
        Log::log(heading() + "has no " + name + "; " + loss_);
    }
    return found;
}

std::string LibraryBinder::heading() const
{
    const std::string soname(soname_);
    // "libcrypto.so.3" gives "❌ libcrypto: libcrypto.so.3 ".
    return "❌ " + soname.substr(0, soname.find(".so")) + ": " + soname + " ";
}

}  // namespace qm
