// The accepted-addresses test: a list of regular expressions, each searched anywhere in a
// recipient address.
#pragma once

#include <memory>
#include <string_view>

namespace junksift {

class AcceptedAddresses {
public:
    // patterns is the ";"-separated list; empty entries are dropped and entries that are
    // not valid regular expressions are skipped.
    explicit AcceptedAddresses(std::string_view patterns);
    ~AcceptedAddresses();
    AcceptedAddresses(const AcceptedAddresses&) = delete;
    AcceptedAddresses& operator=(const AcceptedAddresses&) = delete;

    // Whether some pattern is found in address (case-insensitively). A pattern that runs
    // into the engine's limits counts as not found and is not tried again by this object.
    bool matches(std::string_view address);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

} // namespace junksift
