/*
 * Holds either a result or an error in one object, so that a function can return failure as a
 * value. The general template keeps both in a variant whose index tells which one is present, 0
 * for the value and 1 for the error; the void specialisation has no value to keep and uses a flag
 * beside the error. Wrapping an error in `unexpected` selects the error side on conversion, which
 * keeps the two apart even when T and E are the same type.
 */
#pragma once
// A minimal stand-in for std::expected, used only where the standard library lacks it
// (clang 14 reading GCC 12's headers: the fuzz builds). It covers what this code base
// uses: construction from a value or from std::unexpected, the observers, value_or.
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavrino::compat {

template <typename E>
class unexpected {
public:
    explicit unexpected(E e) : error_(std::move(e)) {}
    [[nodiscard]] const E& error() const& { return error_; }
    [[nodiscard]] E& error() & { return error_; }
    [[nodiscard]] E&& error() && { return std::move(error_); }

private:
    E error_;
};

template <typename T, typename E>
class expected {
public:
    expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // The two exclusions keep this greedy template from taking another `expected`, or an
    // `unexpected`, as a plain value.
    template <typename U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, expected>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
    expected(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename G>
    expected(unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error())) {}

    [[nodiscard]] bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    // std::get checks the index, so dereferencing an error throws std::bad_variant_access, while
    // value() throws std::runtime_error.
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& value() & {
        if (!has_value()) throw std::runtime_error("bad expected access");
        return std::get<0>(v_);
    }
    const T& value() const& {
        if (!has_value()) throw std::runtime_error("bad expected access");
        return std::get<0>(v_);
    }
    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
    }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

template <typename E>
class expected<void, E> {
public:
    expected() = default;
    template <typename G>
    expected(unexpected<G> u) : error_(std::move(u.error())), ok_(false) {}

    [[nodiscard]] bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    E& error() & { return error_; }
    const E& error() const& { return error_; }

private:
    // On success this is a default-constructed E, and error() returns it without a check.
    E error_{};
    bool ok_ = true;
};

}  // namespace tavrino::compat
