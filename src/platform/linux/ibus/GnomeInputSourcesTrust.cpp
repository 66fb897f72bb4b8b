#include "platform/linux/ibus/GnomeInputSourcesTrust.h"

#include <system_error>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/linux/ibus/GnomeInputSources.h"
#include "platform/linux/ibus/GnomeInputSourcesError.h"

namespace qm {

GnomeInputSourcesTrust::GnomeInputSourcesTrust(GnomeInputSources& sources, std::filesystem::path consentFile,
                                               std::function<void()> askPerson)
    : sources_(sources), consentFile_(std::move(consentFile)), askPerson_(std::move(askPerson))
{
}

bool GnomeInputSourcesTrust::isProcessTrusted() const
{
    return sources_.isOn();
}

bool GnomeInputSourcesTrust::isProcessTrustedWithOptions(bool prompt)
{
    const bool trusted = isProcessTrusted();
    if (!trusted && prompt && askPerson_) {
        askPerson_();
    }
    return trusted;
}

void GnomeInputSourcesTrust::grant()
{
    sources_.turnOn();
    active_.store(true);
    std::error_code error = file::createPrivateFolder(consentFile_.parent_path());
    if (!error) {
        error = file::writeAtomically(consentFile_, "agreed\n", 0600);
    }
    if (error) {
        Log::print("⚠️ GnomeInputSourcesTrust: the agreement could not be kept (" + error.message() +
                   "): the next start asks again");
    }
}

bool GnomeInputSourcesTrust::agreed() const
{
    std::error_code error;
    return std::filesystem::exists(consentFile_, error);
}

bool GnomeInputSourcesTrust::resume(const std::function<void(const std::string& engine)>& takeUp)
{
    if (!agreed()) {
        return false;
    }
    // Still there after a crash: this run gives them back when it ends.
    if (sources_.isOn()) {
        active_.store(true);
        if (const auto engine = sources_.currentEngine(); engine && takeUp) {
            Log::print("⌨️ GnomeInputSourcesTrust: Quillmarker's input sources were still in place: the "
                       "desktop is asked to use " +
                       *engine + " again");
            takeUp(*engine);
        }
        return true;
    }
    try {
        sources_.turnOn();
    } catch (const GnomeInputSourcesError& error) {
        Log::print(std::string("⌨️ GnomeInputSourcesTrust: the input sources stay the person's: ") +
                   error.what());
        return false;
    }
    active_.store(true);
    Log::print("⌨️ GnomeInputSourcesTrust: Quillmarker's input sources are in place again");
    return true;
}

void GnomeInputSourcesTrust::suspend()
{
    if (!active_.exchange(false) || !sources_.isOn()) {
        return;
    }
    try {
        sources_.turnOff();
        Log::print("⌨️ GnomeInputSourcesTrust: the person's own input sources are back");
    } catch (const GnomeInputSourcesError& error) {
        Log::print(
            error.sourcesCode() == GnomeInputSourcesError::Code::notForgotten
                ? std::string("⚠️ GnomeInputSourcesTrust: ") + error.what()
                : std::string("❌ GnomeInputSourcesTrust: the input sources could not be given back: ") +
                      error.what());
    }
}

std::optional<AccessibilityGrantWords> GnomeInputSourcesTrust::grantWords() const
{
    return AccessibilityGrantWords{
        .cardHelp =
            "Here Quillmarker becomes your input source: each of your keyboard layouts is replaced by "
            "Quillmarker's with the same layout, and yours come back when you quit Quillmarker.",
        .alertAdvice = "Choose Open Settings and let Quillmarker become your input source: your keyboard "
                       "layouts stay as they are, and yours come back when you quit Quillmarker.",
    };
}

}  // namespace qm
