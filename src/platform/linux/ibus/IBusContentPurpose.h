#pragma once

#include <cstdint>

namespace qm {

// What the focused field is for, as its client declares it; numbered as IBus
// numbers the purposes.
enum class IBusContentPurpose : std::uint32_t {
    freeForm = 0,
    alpha = 1,
    digits = 2,
    number = 3,
    phone = 4,
    url = 5,
    email = 6,
    name = 7,
    password = 8,
    pin = 9,
    terminal = 10,
};

// A field whose keys the engine passes without looking at them or at its text.
inline bool isSecret(IBusContentPurpose purpose)
{
    return purpose == IBusContentPurpose::password || purpose == IBusContentPurpose::pin;
}

}  // namespace qm
