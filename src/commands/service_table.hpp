#pragma once
// What command bodies reach besides their arguments, looked up by type: the managed state, the
// page-events sink, the stores and the services of the other modules. Filled once by whoever
// builds the dispatcher, read-only afterwards, so lookups take no lock.
#include <map>
#include <memory>
#include <type_traits>
#include <typeindex>

namespace thevorn_overlay_lib::commands {

class ServiceTable {
public:
    // The type is named at the call (`put<MaproomServices>(room)`), so an implementation is
    // always filed under the interface the bodies ask for. A null pointer leaves the entry out.
    template <class T>
    ServiceTable& put(std::type_identity_t<std::shared_ptr<T>> service) {
        if (service) {
            entries_[std::type_index(typeid(T))] = std::move(service);
        } else {
            entries_.erase(std::type_index(typeid(T)));
        }
        return *this;
    }

    template <class T>
    T* find() const {
        const auto it = entries_.find(std::type_index(typeid(T)));
        return it == entries_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    bool has(std::type_index type) const { return entries_.contains(type); }

private:
    std::map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace thevorn_overlay_lib::commands
