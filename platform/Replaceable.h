#pragma once

#include <atomic>

// A platform service that tests replace (the clock, alerts, the URL opener, the
// open panel...): `current()` gives the installed one, else the production form,
// made on first use. Derive the service's interface from it:
//
//     class Clock : public Replaceable<Clock, SystemClock> { ... };
//
// Install from the main thread, before the code under test runs; reading
// `current()` is safe from any thread.
template <typename Service, typename Production>
class Replaceable
{
public:
    static Service& current()
    {
        Service* installed = s_installed.load();
        return installed ? *installed : production();
    }

    // Installs a replacement (not owned); null restores the production form.
    static void install(Service* service) { s_installed.store(service); }

    // Installs a replacement for its own lifetime, then puts back what was there.
    class Scoped
    {
    public:
        explicit Scoped(Service* service) : m_previous(s_installed.exchange(service)) {}
        ~Scoped() { s_installed.store(m_previous); }
        Scoped(const Scoped&) = delete;
        Scoped& operator=(const Scoped&) = delete;

    private:
        Service* m_previous;
    };

private:
    static Service& production()
    {
        static Production service;
        return service;
    }

    static inline std::atomic<Service*> s_installed{nullptr};
};
