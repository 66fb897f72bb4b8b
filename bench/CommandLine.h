/*
 * Registers options, then reads the command line against them. Each of number, text and each
 * appends an Option whose take closure writes into a variable the caller owns, so those variables
 * must outlive parse. The calls chain, since each returns *this. parse looks every argument up by
 * its exact name and hands it its value. usage lists the options in the order they were
 * registered.
 */
#pragma once

// The options of a benchmark that runs on its own (not through Google
// Benchmark): --help says what it measures and how it is called; anything it
// does not know stops it, before it starts a desktop, with the usage and
// exit status 2, as command-line tools do. Each option is `--name value` or
// `--name=value`.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::bench {

class CommandLine {
public:
    CommandLine(std::string name, std::string measures)
        : name_(std::move(name)), measures_(std::move(measures))
    {
    }

    // strtol in base 10 rejects an empty value and any trailing text, so "5.0" fails at the '.'.
    // The ±1e9 bound keeps the cast to int from overflowing: "--runs 12" sets into to 12, and
    // "--runs 12x" fails.
    CommandLine& number(std::string option, std::string help, int& into)
    {
        return add(std::move(option), "N", std::move(help), [&into](const std::string& value) {
            char* end = nullptr;
            const long parsed = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || parsed < -1'000'000'000L || parsed > 1'000'000'000L) {
                return false;
            }
            into = static_cast<int>(parsed);
            return true;
        });
    }
    // Takes any value, even an empty one from "--name=". A later occurrence overwrites an earlier
    // one.
    CommandLine& text(std::string option, std::string placeholder, std::string help, std::string& into)
    {
        return add(std::move(option), std::move(placeholder), std::move(help),
                   [&into](const std::string& value) {
                       into = value;
                       return true;
                   });
    }
    // An option that may be given more than once; each value is kept.
    CommandLine& each(std::string option, std::string placeholder, std::string help,
                      std::vector<std::string>& into)
    {
        return add(std::move(option), std::move(placeholder), std::move(help),
                   [&into](const std::string& value) {
                       into.push_back(value);
                       return true;
                   });
    }

    // Exits 0 after --help, 2 on an option it does not know or a bad value.
    void parse(int argc, char** argv) const
    {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            // Checked before any lookup, so --help exits even after earlier options have already
            // been applied.
            if (argument == "--help" || argument == "-h") {
                std::fputs(usage().c_str(), stdout);
                std::exit(0);
            }
            // The name ends at the first '=': "--out=a=b" looks up "--out" and gets the value
            // "a=b". Without '=', the next argument is taken as the value even if it starts with
            // "--".
            const auto equals = argument.find('=');
            const std::string_view name = argument.substr(0, equals);
            const Option* option = find(name);
            if (option == nullptr) {
                fail("unknown option '" + std::string(argument) + "'");
            }
            std::string value;
            if (equals != std::string_view::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                fail(std::string(name) + " needs a value");
            }
            if (!option->take(value)) {
                fail("bad value '" + value + "' for " + std::string(name));
            }
        }
    }

    std::string usage() const
    {
        std::string text = "Usage: " + name_;
        for (const Option& option : options_) {
            text += " [" + option.name + " " + option.placeholder + "]";
        }
        text += "\n\n" + measures_ + "\n\nOptions:\n";
        for (const Option& option : options_) {
            std::string left = "  " + option.name + " " + option.placeholder;
            // Pads the left column to at least 26 characters and always to two spaces past the
            // placeholder: "  --runs N" (10 characters) becomes 26 wide.
            left.resize(std::max<std::size_t>(left.size() + 2, 26), ' ');
            text += left + option.help + "\n";
        }
        text += "  --help                  this text\n";
        return text;
    }

private:
    struct Option {
        std::string name;
        std::string placeholder;
        std::string help;
        std::function<bool(const std::string&)> take;
    };

    // Options keep their registration order, which is the order usage prints them in.
    CommandLine& add(std::string option, std::string placeholder, std::string help,
                     std::function<bool(const std::string&)> take)
    {
        options_.push_back({std::move(option), std::move(placeholder), std::move(help), std::move(take)});
        return *this;
    }
    // A linear search that returns the first option with an equal name, so a second registration
    // under the same name is never reached.
    const Option* find(std::string_view name) const
    {
        for (const Option& option : options_) {
            if (option.name == name) {
                return &option;
            }
        }
        return nullptr;
    }
    // Prints the reason, then the full usage, to stderr.
    [[noreturn]] void fail(const std::string& why) const
    {
        std::fprintf(stderr, "%s: %s\n\n%s", name_.c_str(), why.c_str(), usage().c_str());
        std::exit(2);
    }

    std::string name_;
    std::string measures_;
    std::vector<Option> options_;
};

}  // namespace qm::bench
