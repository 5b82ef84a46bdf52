#pragma once

// The table of operations the page may call, bound from the member functions that
// implement them. An operation's argument kinds, its result's shape and whether it can
// fail are read off the member function's signature, so the table cannot disagree with
// the code that runs:
//
//   table.add(*this, {bind<&Settings::GetSetting>("GetSetting"), ...});
//
// Arguments reach the member function already checked against their kinds (the bridge
// does that); results are encoded with the records' to_json.

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/operation_types.hpp"
#include "support/error.hpp"

namespace morvek::app {

using base::Result;

// What an operation answered: a JSON result (null for none) or the rejection text.
struct Outcome {
  bool ok = false;
  nlohmann::ordered_json result;
  std::string error;
};

struct Operation {
  std::string name;
  std::vector<ArgKind> args;
  std::string result;    // the result's shape, as resultName<T>() gives it
  bool rejects = false;  // the operation returns Result<T> and may fail
  // Runs with arguments already checked against `args`.
  std::function<Outcome(const nlohmann::json& args)> run;
};

// An operation of a concern `C`, before it is tied to the concern's instance.
template <typename C>
struct Binding {
  std::string name;
  std::vector<ArgKind> args;
  std::string result;
  bool rejects = false;
  std::function<Outcome(C&, const nlohmann::json& args)> run;
};

namespace detail {

template <typename T>
struct IsResult : std::false_type {};
template <typename T>
struct IsResult<base::Result<T>> : std::true_type {
  using Value = T;
};

template <typename T>
Outcome resolvedWith(T&& value) {
  return {.ok = true, .result = nlohmann::ordered_json(std::forward<T>(value))};
}

// Calls `invoke` and turns what it returns (T, Result<T>, Result<void> or nothing) into
// an outcome.
template <typename Return, typename Invoke>
Outcome outcomeOf(Invoke&& invoke) {
  if constexpr (std::is_void_v<Return>) {
    invoke();
    return {.ok = true};
  } else if constexpr (IsResult<Return>::value) {
    Return returned = invoke();
    if (!returned) return {.error = returned.error().message()};
    if constexpr (std::is_void_v<typename IsResult<Return>::Value>) {
      return {.ok = true};
    } else {
      return resolvedWith(std::move(*returned));
    }
  } else {
    return resolvedWith(invoke());
  }
}

template <typename Signature>
struct SignatureOf;
template <typename R, typename... A>
struct SignatureOf<R(A...)> {
  using Return = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

template <typename Member>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> : SignatureOf<R(A...)> {
  using Class = C;
};
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...) const> : SignatureOf<R(A...)> {
  using Class = C;
};

template <typename Args, size_t... I>
std::vector<ArgKind> argKinds(std::index_sequence<I...>) {
  return {argKind<std::tuple_element_t<I, Args>>()...};
}

template <typename Return>
std::string returnName() {
  if constexpr (IsResult<Return>::value) {
    return resultName<typename IsResult<Return>::Value>();
  } else {
    return resultName<Return>();
  }
}

}  // namespace detail

// The operation `name` that runs the member function `Member` of its concern.
template <auto Member>
auto bind(std::string name) {
  using Traits = detail::MemberOf<decltype(Member)>;
  using C = typename Traits::Class;
  using Args = typename Traits::Args;
  using Return = typename Traits::Return;
  constexpr size_t count = std::tuple_size_v<Args>;
  Binding<C> binding{
      .name = std::move(name),
      .args = detail::argKinds<Args>(std::make_index_sequence<count>()),
      .result = detail::returnName<Return>(),
      .rejects = detail::IsResult<Return>::value,
  };
  binding.run = [](C& object, const nlohmann::json& args) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return detail::outcomeOf<Return>([&]() -> Return {
        return (object.*Member)(args[I].template get<std::tuple_element_t<I, Args>>()...);
      });
    }
    (std::make_index_sequence<count>());
  };
  return binding;
}

// Every operation, in the order concerns registered them; names are unique.
class OperationTable {
 public:
  template <typename C>
  void add(C& object, std::vector<Binding<C>> bindings) {
    for (Binding<C>& binding : bindings) {
      add(Operation{.name = std::move(binding.name),
                    .args = std::move(binding.args),
                    .result = std::move(binding.result),
                    .rejects = binding.rejects,
                    .run = [&object, run = std::move(binding.run)](const nlohmann::json& args) {
                      return run(object, args);
                    }});
    }
  }
  // Adds one operation; a second operation of the same name is a programming error.
  void add(Operation operation);

  const Operation* find(std::string_view name) const;
  const std::vector<Operation>& all() const { return operations_; }

  // The table as JSON, for the page's check that it agrees with the back-end:
  // [{"name", "args": [kind...], "result", "rejects"}...] in table order.
  nlohmann::ordered_json describe() const;

 private:
  std::vector<Operation> operations_;
  std::map<std::string, size_t, std::less<>> byName_;
};

}  // namespace morvek::app
