/*
 * Delivers one answer per call to a sink. The first resolve, reject or release wins the flag in
 * the shared state, and later ones do nothing. If that state dies with the flag still clear, its
 * destructor sends a failure, so the caller still hears back.
 */
#include "base/responder.hpp"

#include <utility>

namespace base {

Responder::State::~State() {
    if (!done.exchange(true) && sink) sink(fail("the command ended without an answer"));
}

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::resolve(const Json& value) const { answer(to_compact_json(value)); }
void Responder::resolve_ordered(const OrderedJson& value) const { answer(to_compact_json(value)); }
void Responder::resolve_encoded(std::string json_text) const { answer(std::move(json_text)); }
void Responder::reject(std::string text) const { answer(fail(std::move(text))); }
// Sets the flag without calling the sink, which also keeps the destructor silent.
void Responder::release() const { state_->done.store(true); }
bool Responder::answered() const { return state_->done.load(); }

void Responder::answer(Result<std::string> result) const {
    if (state_->done.exchange(true)) return;  // a call is answered once
    if (state_->sink) state_->sink(std::move(result));
}

}  // namespace base
