#pragma once
// Answers one page call exactly once, from any thread: a JSON text resolves it, an error text
// rejects it. Copies share the one answer. A call dropped without an answer is rejected, so a
// page never waits for ever. The bridge and the command dispatcher both speak this type.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace base {

class Responder {
public:
    // Receives the answer as compact JSON text (records keep their declared key order on the
    // way to the page) or the plain error text.
    using Sink = std::function<void(Result<std::string>)>;

    explicit Responder(Sink sink);

    void resolve(const Json& value) const;
    void resolve_ordered(const OrderedJson& value) const;
    // An answer already encoded as JSON text; passed through as is.
    void resolve_encoded(std::string json_text) const;
    void reject(std::string text) const;
    void answer(Result<std::string> result) const;
    // The call is not ours to answer (a declined name): no answer, not even on drop.
    void release() const;
    bool answered() const;

private:
    struct State {
        std::atomic<bool> done{false};
        Sink sink;
        ~State();
    };
    std::shared_ptr<State> state_;
};

}  // namespace base
