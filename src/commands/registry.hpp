#pragma once
// Every command is declared once, in the module that serves it:
//
//   registry.add<Mode::Sync>("rename_waypoint", keys("id", "name"),
//       [](AppHandle<store::PageEvents> app, state::AppState& state, std::string id, std::string name) {...});
//
// The body's own signature gives the parameters in reading order and their kinds:
//   AppHandle<S...>            the application handle (`app`), through which the body reaches S...
//   T& (any other class)       the managed state of type T (`state`)
//   std::string                string            std::optional<std::string>  optional string
//   bool                       boolean           double                      number
//   std::uint64_t              unsigned          base::Json                  JSON
//   std::optional<base::Json>  optional JSON     PointList                   point list
// and `Use<S>` for a service the body reaches without the command declaring `app`. The payload
// keys are named in order by `keys(...)`; their count is checked against the signature when the
// declaration compiles, and so is the name's length. A body returns nothing, a value, a record in
// its answer form (base::OrderedJson), an untyped JSON value, an optional of these, or a
// base::Result / base::Status whose error text rejects the call unchanged.
//
// A command whose services (AppHandle<S...>, Use<S>) are not all supplied answers
// "not-implemented: {name}" once its arguments have been read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/arguments.hpp"
#include "commands/command_spec.hpp"
#include "commands/service_table.hpp"

namespace thevorn_overlay_lib::commands {

// A body's answer in its page form, or the text that rejects the call.
using Answer = base::Result<base::OrderedJson>;

// The application handle at the `app` position, reaching the services the body names.
template <class... S>
class AppHandle {
public:
    explicit AppHandle(S&... services) : services_(&services...) {}
    template <class T>
    T& get() const {
        return *std::get<T*>(services_);
    }
    auto* operator->() const
        requires(sizeof...(S) == 1)
    {
        return std::get<0>(services_);
    }
    auto& operator*() const
        requires(sizeof...(S) == 1)
    {
        return *std::get<0>(services_);
    }

private:
    std::tuple<S*...> services_;
};

// A service reached without an `app` parameter.
template <class S>
class Use {
public:
    explicit Use(S& service) : service_(&service) {}
    S* operator->() const { return service_; }
    S& operator*() const { return *service_; }

private:
    S* service_;
};

template <std::size_t N>
struct Keys {
    std::array<std::string_view, N> names;
};

template <std::size_t... L>
constexpr Keys<sizeof...(L)> keys(const char (&... names)[L]) {
    return {{std::string_view(names, L - 1)...}};
}

namespace detail {

template <class T>
struct IsAppHandle : std::false_type {};
template <class... S>
struct IsAppHandle<AppHandle<S...>> : std::true_type {};

template <class T>
struct IsUse : std::false_type {};
template <class S>
struct IsUse<Use<S>> : std::true_type {};

// The payload kinds: which kind a value type is and how it is read.
template <class V>
struct Payload;
template <>
struct Payload<std::string> {
    static constexpr ParamKind kind = ParamKind::String;
    static base::Result<std::string> read(const ParamRef& ref) { return read_string(ref); }
};
template <>
struct Payload<std::optional<std::string>> {
    static constexpr ParamKind kind = ParamKind::OptString;
    static base::Result<std::optional<std::string>> read(const ParamRef& ref) { return read_opt_string(ref); }
};
template <>
struct Payload<bool> {
    static constexpr ParamKind kind = ParamKind::Bool;
    static base::Result<bool> read(const ParamRef& ref) { return read_bool(ref); }
};
template <>
struct Payload<double> {
    static constexpr ParamKind kind = ParamKind::Number;
    static base::Result<double> read(const ParamRef& ref) { return read_number(ref); }
};
template <>
struct Payload<std::uint64_t> {
    static constexpr ParamKind kind = ParamKind::Unsigned;
    static base::Result<std::uint64_t> read(const ParamRef& ref) { return read_unsigned(ref); }
};
template <>
struct Payload<base::Json> {
    static constexpr ParamKind kind = ParamKind::Json;
    static base::Result<base::Json> read(const ParamRef& ref) { return read_json(ref); }
};
template <>
struct Payload<std::optional<base::Json>> {
    static constexpr ParamKind kind = ParamKind::OptJson;
    static base::Result<std::optional<base::Json>> read(const ParamRef& ref) { return read_opt_json(ref); }
};
template <>
struct Payload<PointList> {
    static constexpr ParamKind kind = ParamKind::Points;
    static base::Result<PointList> read(const ParamRef& ref) { return read_points(ref); }
};

template <class V>
concept PayloadValue = requires { Payload<V>::kind; };

enum class Slot { App, Use, Payload, State };

template <class P>
consteval Slot slot_of() {
    using V = std::remove_cvref_t<P>;
    if constexpr (IsAppHandle<V>::value) {
        return Slot::App;
    } else if constexpr (IsUse<V>::value) {
        return Slot::Use;
    } else if constexpr (PayloadValue<V>) {
        static_assert(!std::is_lvalue_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>,
                      "payload values are handed over by value");
        return Slot::Payload;
    } else {
        static_assert(std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>> &&
                          std::is_class_v<V>,
                      "a command body takes payload values, AppHandle<...>, Use<...> or the managed state by "
                      "reference");
        return Slot::State;
    }
}

// The parameter list and result of a body (a lambda or a function pointer).
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
    using Result = R;
    using Params = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
};

template <class Tuple>
struct ParamSlots;
template <class... A>
struct ParamSlots<std::tuple<A...>> {
    static constexpr std::array<Slot, sizeof...(A)> slots{slot_of<A>()...};
    static constexpr std::size_t payload_count() {
        std::size_t n = 0;
        for (Slot s : slots) n += s == Slot::Payload;
        return n;
    }
    // Index of the payload key that parameter I reads.
    static constexpr std::size_t key_index(std::size_t i) {
        std::size_t n = 0;
        for (std::size_t k = 0; k < i; ++k) n += slots[k] == Slot::Payload;
        return n;
    }
};

// What a parameter holds between reading and the call.
template <class P, Slot S = slot_of<P>()>
struct Held {
    std::optional<std::remove_cvref_t<P>> value;  // payload values, handles and uses
};
template <class P>
struct Held<P, Slot::State> {
    std::remove_reference_t<P>* value = nullptr;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<base::Result<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The answer kind that a body's result type gives.
template <class R>
consteval AnswerSpec answer_spec() {
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_void_v<V> || std::is_same_v<V, base::Status>) {
        return {AnswerKind::Null, false};
    } else if constexpr (IsResult<V>::value) {
        return answer_spec<typename V::value_type>();
    } else if constexpr (IsOptional<V>::value) {
        auto inner = answer_spec<typename V::value_type>();
        inner.or_null = true;
        return inner;
    } else if constexpr (std::is_same_v<V, bool>) {
        return {AnswerKind::Boolean, false};
    } else if constexpr (std::is_arithmetic_v<V>) {
        return {AnswerKind::Number, false};
    } else if constexpr (std::is_same_v<V, std::string>) {
        return {AnswerKind::String, false};
    } else if constexpr (std::is_same_v<V, std::array<double, 2>>) {
        return {AnswerKind::NumberPair, false};
    } else {
        return {AnswerKind::Json, false};
    }
}

template <class R>
Answer to_answer(R&& value) {
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, base::OrderedJson>) {
        return std::forward<R>(value);
    } else if constexpr (std::is_same_v<V, base::Json>) {
        return base::OrderedJson(value);
    } else if constexpr (IsResult<V>::value) {
        if (!value) return base::fail(std::move(value.error()));
        if constexpr (std::is_void_v<typename V::value_type>) {
            return base::OrderedJson(nullptr);
        } else {
            return to_answer(std::move(*value));
        }
    } else if constexpr (IsOptional<V>::value) {
        if (!value) return base::OrderedJson(nullptr);
        return to_answer(std::move(*value));
    } else {
        return base::OrderedJson(std::forward<R>(value));
    }
}

template <class T>
bool has_service(const ServiceTable& table) {
    return table.find<T>() != nullptr;
}

template <class V>
struct Services;
template <class... S>
struct Services<AppHandle<S...>> {
    static void add(std::vector<std::type_index>& out) { (out.emplace_back(typeid(S)), ...); }
    static std::optional<AppHandle<S...>> find(const ServiceTable& table) {
        if (!(has_service<S>(table) && ...)) return std::nullopt;
        return AppHandle<S...>(*table.find<S>()...);
    }
};
template <class S>
struct Services<Use<S>> {
    static void add(std::vector<std::type_index>& out) { out.emplace_back(typeid(S)); }
    static std::optional<Use<S>> find(const ServiceTable& table) {
        if (!has_service<S>(table)) return std::nullopt;
        return Use<S>(*table.find<S>());
    }
};

}  // namespace detail

// A call whose arguments have been read and whose services are in place: running it runs the
// body. It owns the values it was given.
using PreparedCall = std::function<Answer()>;

struct Command {
    CommandSpec spec;
    // The services the body reaches (AppHandle<S...>, Use<S>), by type.
    std::vector<std::type_index> uses;
    // Reads the arguments in declared order (the first that fails decides the rejection), then
    // checks the services; answers the call ready to run, or the rejection text.
    std::function<base::Result<PreparedCall>(const CommandCall& call, const ServiceTable& services)> prepare;
};

class Registry {
public:
    template <Mode M, std::size_t L, std::size_t N, class F>
    void add(const char (&name)[L], Keys<N> payload_keys, F body) {
        static_assert(L - 1 >= kMinCommandNameLength && L - 1 <= kMaxCommandNameLength,
                      "command names are 8 to 26 characters long");
        using Sig = detail::Signature<std::decay_t<F>>;
        using Slots = detail::ParamSlots<typename Sig::Params>;
        static_assert(Slots::payload_count() == N, "one key per payload parameter of the body, in order");
        add_command(make_command<M>(std::string_view(name, L - 1), payload_keys,
                                    std::move(body), std::make_index_sequence<std::tuple_size_v<typename Sig::Params>>{}));
    }
    // A command that reads nothing from the payload.
    template <Mode M, std::size_t L, class F>
    void add(const char (&name)[L], F body) {
        add<M>(name, Keys<0>{}, std::move(body));
    }

    // Sorts the table by name and checks it: names unique, 8 to 26 characters. Call once, after
    // the last `add`; lookups need it.
    base::Status finish();

    // All commands, sorted by name (byte order) once finished.
    std::span<const Command> commands() const { return commands_; }
    // Exact, case-sensitive, whole-text match; nullptr for anything else.
    const Command* find(std::string_view name) const;
    // Every name in the order it was declared, repeats included.
    const std::vector<std::string_view>& declared_names() const { return declared_; }
    // Commands whose services are not all in `services`, in table order.
    std::vector<std::string_view> not_implemented(const ServiceTable& services) const;

private:
    void add_command(Command command);

    template <Mode M, std::size_t N, class F, std::size_t... I>
    static Command make_command(std::string_view name, Keys<N> payload_keys, F body, std::index_sequence<I...>) {
        using Sig = detail::Signature<std::decay_t<F>>;
        using Params = typename Sig::Params;
        using Slots = detail::ParamSlots<Params>;

        Command command;
        command.spec.name = name;
        command.spec.mode = M;
        command.spec.answer = detail::answer_spec<typename Sig::Result>();
        (append_spec<std::tuple_element_t<I, Params>>(command, payload_keys, Slots::key_index(I)), ...);

        command.prepare = [name, payload_keys, body = std::move(body)](const CommandCall& call,
                                                                     const ServiceTable& services)
            -> base::Result<PreparedCall> {
            using Values = std::tuple<detail::Held<std::tuple_element_t<I, Params>>...>;
            Values values;
            std::string error;
            (void)payload_keys;  // a body without parameters reads nothing
            (void)call;
            (void)services;
            // Arguments first, in declared order; the first one that cannot be read stops here.
            const bool read = (read_param<std::tuple_element_t<I, Params>>(std::get<I>(values), name,
                                                                           payload_keys, Slots::key_index(I), call,
                                                                           services, error) &&
                               ...);
            if (!read) return base::fail(std::move(error));
            // Then the services: a body whose neighbours are missing is not built yet.
            const bool found = (find_services<std::tuple_element_t<I, Params>>(std::get<I>(values), services) && ...);
            if (!found) return base::fail("not-implemented: " + std::string(name));
            return PreparedCall([body, values = std::move(values)]() mutable -> Answer {
                (void)values;
                if constexpr (std::is_void_v<typename Sig::Result>) {
                    body(take<std::tuple_element_t<I, Params>>(std::get<I>(values))...);
                    return base::OrderedJson(nullptr);
                } else {
                    return detail::to_answer(body(take<std::tuple_element_t<I, Params>>(std::get<I>(values))...));
                }
            });
        };
        return command;
    }

    template <class P, std::size_t N>
    static void append_spec(Command& command, const Keys<N>& payload_keys, std::size_t key) {
        using V = std::remove_cvref_t<P>;
        constexpr detail::Slot slot = detail::slot_of<P>();
        if constexpr (slot == detail::Slot::App) {
            command.spec.param_list.push_back({ParamKind::App, "app"});
            detail::Services<V>::add(command.uses);
        } else if constexpr (slot == detail::Slot::Use) {
            detail::Services<V>::add(command.uses);
        } else if constexpr (slot == detail::Slot::State) {
            command.spec.param_list.push_back({ParamKind::State, "state"});
        } else {
            command.spec.param_list.push_back({detail::Payload<V>::kind, payload_keys.names[key]});
        }
    }

    template <class P, std::size_t N>
    static bool read_param(detail::Held<P>& held, std::string_view name, const Keys<N>& payload_keys, std::size_t key,
                           const CommandCall& call, const ServiceTable& services, std::string& error) {
        using V = std::remove_cvref_t<P>;
        constexpr detail::Slot slot = detail::slot_of<P>();
        if constexpr (slot == detail::Slot::State) {
            held.value = services.find<V>();
            if (held.value == nullptr) error = state_not_managed_text(name);
            return held.value != nullptr;
        } else if constexpr (slot == detail::Slot::Payload) {
            auto value = detail::Payload<V>::read(ParamRef{name, payload_keys.names[key], call});
            if (!value) {
                error = std::move(value.error());
                return false;
            }
            held.value.emplace(std::move(*value));
            return true;
        } else {
            return true;  // the application handle and the services are never read
        }
    }

    template <class P>
    static bool find_services(detail::Held<P>& held, const ServiceTable& services) {
        constexpr detail::Slot slot = detail::slot_of<P>();
        if constexpr (slot == detail::Slot::App || slot == detail::Slot::Use) {
            held.value = detail::Services<std::remove_cvref_t<P>>::find(services);
            return held.value.has_value();
        } else {
            return true;
        }
    }

    template <class P>
    static decltype(auto) take(detail::Held<P>& held) {
        if constexpr (detail::slot_of<P>() == detail::Slot::State) {
            return *held.value;
        } else {
            return std::move(*held.value);
        }
    }

    std::vector<Command> commands_;
    std::vector<std::string_view> declared_;
    bool finished_ = false;
};

}  // namespace thevorn_overlay_lib::commands
