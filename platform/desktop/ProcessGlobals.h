// The objects the whole launcher process shares (the catalogue keys, the state store, the branding
// record), held from the start routine to the end of the program and freed once, in the order they
// were created, after every window has gone.
#pragma once

#include <memory>
#include <vector>

namespace qiwu::platform {

class ProcessGlobals {
public:
    ProcessGlobals() = default;
    // Runs releaseGlobals when it has not run yet, so the objects are freed whichever way the program
    // ends, as long as it ends by leaving the scope that owns this (main returning).
    ~ProcessGlobals();
    ProcessGlobals(const ProcessGlobals&) = delete;
    ProcessGlobals& operator=(const ProcessGlobals&) = delete;

    // Takes object over and returns it; it lives until releaseGlobals.
    template <typename T> T& keep(std::unique_ptr<T> object) {
        T& kept = *object;
        m_objects.push_back(std::make_unique<Held<T>>(std::move(object)));
        return kept;
    }

    // Frees every kept object, the first kept first; a second call finds nothing left to free.
    void releaseGlobals();

private:
    struct Holder {
        virtual ~Holder() = default;
    };
    template <typename T> struct Held final : Holder {
        explicit Held(std::unique_ptr<T> held) : object(std::move(held)) {}
        std::unique_ptr<T> object;
    };

    std::vector<std::unique_ptr<Holder>> m_objects;
};

} // namespace qiwu::platform
