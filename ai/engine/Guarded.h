#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include <QString>

// Runs `work` and turns anything it throws into a failure with its reason in
// `error`, giving back a default value: the model's files come from outside,
// and nothing in them may end the program from a background thread.
template <typename Work>
auto guarded(Work&& work, QString* error) -> std::invoke_result_t<Work>
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("out of memory");
    } catch (const std::exception& failure) {
        *error = QString::fromLocal8Bit(failure.what());
    } catch (...) {
        *error = QStringLiteral("an unexpected failure");
    }
    return {};
}
