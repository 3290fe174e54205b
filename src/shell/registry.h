#pragma once
// Binds methods by name so the page can call them with JSON arguments. Argument types come from
// the bound method's signature; a mismatch answers with the argument's position and the type
// that was expected. Trailing std::optional parameters may be left out (or sent as null), so a
// method can grow an argument without breaking its older callers. Results are serialised with the
// record's own to_json.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/expected.h"

namespace shell {

using nlohmann::json;

struct CallResult {
  bool ok = true;
  json result;             // null for methods without a result
  std::string error;       // the method's error text, unchanged
  std::string resultText;  // the result already written as JSON text (large lists); wins over result
};

namespace detail {

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<tl::expected<T, pellmor::Error>> : std::true_type {
  using Value = T;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using Value = T;
};

// How many leading parameters a caller must send: all but the trailing optional ones.
template <class... A>
constexpr size_t RequiredCount() {
  constexpr bool optional[] = {IsOptional<A>::value..., false};
  size_t n = sizeof...(A);
  while (n > 0 && optional[n - 1]) --n;
  return n;
}

template <class T>
std::string TypeName() {
  if constexpr (IsOptional<T>::value)
    return TypeName<typename IsOptional<T>::Value>() + " or null";
  else if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_integral_v<T>)
    return "integer";
  else if constexpr (std::is_floating_point_v<T>)
    return "number";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, json>)
    return "JSON value";
  else if constexpr (IsVector<T>::value)
    return "array";
  else
    return "object";
}

// Converts one argument; nullopt when its JSON type does not fit.
template <class T>
std::optional<T> Convert(const json& j) {
  if constexpr (std::is_same_v<T, json>) {
    return j;
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) return T{};
    auto v = Convert<typename IsOptional<T>::Value>(j);
    if (!v) return std::nullopt;
    return T{std::move(*v)};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return std::nullopt;
    return j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_integer()) {
      if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
      }
      auto v = j.get<int64_t>();
      if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          (v > 0 && static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        return std::nullopt;
      return static_cast<T>(v);
    }
    // JavaScript has one number type: accept 3.0 for an integer, refuse 3.5.
    // The range is checked before the cast: casting an out-of-range double is undefined. The
    // bounds are powers of two, exact as doubles (T's max is not).
    if (j.is_number_float()) {
      double d = j.get<double>();
      const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
      if (!std::isfinite(d) || d >= limit || d < (std::is_signed_v<T> ? -limit : 0.0) || std::trunc(d) != d)
        return std::nullopt;
      return static_cast<T>(d);
    }
    return std::nullopt;
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return std::nullopt;
    double d = j.get<double>();
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(d);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
  } else {
    if constexpr (IsVector<T>::value) {
      if (!j.is_array()) return std::nullopt;
    } else {
      if (!j.is_object()) return std::nullopt;
    }
    try {
      return j.get<T>();
    } catch (const json::exception&) {
      return std::nullopt;
    }
  }
}

// Records that can write themselves as JSON text (found by argument-dependent lookup).
template <class T>
concept WritesJsonText = requires(std::string& out, const T& v) {
  AppendJson(out, v);
};

template <class T>
constexpr bool kWritesText = [] {
  if constexpr (WritesJsonText<T>)
    return true;
  else if constexpr (IsVector<T>::value)
    return WritesJsonText<typename T::value_type>;
  else
    return false;
}();

inline constexpr size_t kTextReserveCap = size_t{256} << 20;

template <class T>
CallResult Serialise(const T& v) {
  if constexpr (kWritesText<T>) {
    CallResult r{true, nullptr, {}, {}};
    if constexpr (IsVector<T>::value) {
      r.resultText += '[';
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) r.resultText += ',';
        AppendJson(r.resultText, v[i]);
        // Room for the rest at the first record's size, so a long list's text is not copied
        // over and over as it grows; pages reserved and never written cost nothing.
        if (i == 0) r.resultText.reserve(std::min(r.resultText.size() * v.size() * 5 / 4, kTextReserveCap));
      }
      r.resultText += ']';
    } else {
      AppendJson(r.resultText, v);
    }
    return r;
  } else {
    return CallResult{true, json(v), {}, {}};
  }
}

template <class R>
CallResult Wrap(R&& r) {
  using T = std::decay_t<R>;
  if constexpr (IsExpected<T>::value) {
    if (!r) return CallResult{false, nullptr, r.error().message, {}};
    if constexpr (std::is_void_v<typename IsExpected<T>::Value>)
      return CallResult{true, nullptr, {}, {}};
    else
      return Serialise(*r);
  } else {
    return Serialise(r);
  }
}

}  // namespace detail

class Registry {
 public:
  using Handler = std::function<CallResult(const json& args)>;

  // Binds obj->method under name. Arguments are converted from the JSON array by position.
  template <class Obj, class R, class... A>
  void Bind(const std::string& name, Obj* obj, R (Obj::*method)(A...)) {
    BindRaw(name, [obj, method, name](const json& args) -> CallResult {
      return Invoke<R, std::decay_t<A>...>(name, args, [obj, method](auto&&... a) -> decltype(auto) {
        return (obj->*method)(std::forward<decltype(a)>(a)...);
      });
    });
  }
  template <class Obj, class R, class... A>
  void Bind(const std::string& name, Obj* obj, R (Obj::*method)(A...) const) {
    BindRaw(name, [obj, method, name](const json& args) -> CallResult {
      return Invoke<R, std::decay_t<A>...>(name, args, [obj, method](auto&&... a) -> decltype(auto) {
        return (obj->*method)(std::forward<decltype(a)>(a)...);
      });
    });
  }

  void BindRaw(const std::string& name, Handler handler);
  // Never throws: unknown methods and bad arguments answer ok=false with a clear text.
  [[nodiscard]] CallResult Call(const std::string& name, const json& args) const;

 private:
  template <class R, class... A, class F>
  static CallResult Invoke(const std::string& name, const json& args, F&& f) {
    if (!args.is_array()) return {false, nullptr, fmt::format("{}: arguments must be an array", name), {}};
    constexpr size_t required = detail::RequiredCount<A...>();
    if (args.size() < required || args.size() > sizeof...(A)) {
      if constexpr (required == sizeof...(A))
        return {
            false, nullptr, fmt::format("{}: expected {} argument(s), got {}", name, sizeof...(A), args.size()), {}};
      else
        return {false,
                nullptr,
                fmt::format("{}: expected {} to {} argument(s), got {}", name, required, sizeof...(A), args.size()),
                {}};
    }
    return InvokeAt<R, A...>(name, args, std::forward<F>(f), std::index_sequence_for<A...>{});
  }

  template <class R, class... A, class F, size_t... I>
  static CallResult InvokeAt(const std::string& name, const json& args, F&& f, std::index_sequence<I...>) {
    // Left-out trailing arguments are empty optionals.
    std::tuple<std::optional<A>...> converted{I < args.size() ? detail::Convert<A>(args[I]) : std::optional<A>(A{})...};
    std::string bad;
    ((bad.empty() && !std::get<I>(converted)
          ? (void)(bad = fmt::format("{}: argument {} must be {}", name, I + 1, detail::TypeName<A>()))
          : (void)0),
     ...);
    if (!bad.empty()) return {false, nullptr, bad, {}};
    if constexpr (std::is_void_v<R>) {
      f(std::move(*std::get<I>(converted))...);
      return {true, nullptr, {}, {}};
    } else {
      return detail::Wrap(f(std::move(*std::get<I>(converted))...));
    }
  }

  mutable std::shared_mutex mu_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace shell
