#pragma once
// Components: owned objects with names, events as bound callback slots.

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// An event slot. Firing an empty slot does nothing.
template <typename... Args>
using TEvent = std::function<void(Args...)>;

// Calls the handler bound to Slot, if there is one.
template <typename... Args, typename... Given>
void Fire(const TEvent<Args...>& Slot, Given&&... Arguments)
{
    if (Slot)
        Slot(std::forward<Given>(Arguments)...);
}

using TNotifyEvent = TEvent<TObject* /*Sender*/>;

// Binds a method to its object, the way a form binds a handler to a slot.
template <typename Obj, typename Base, typename R, typename... Args>
std::function<R(Args...)> Bind(Obj* Object, R (Base::*Method)(Args...))
{
    return [Object, Method](Args... args) -> R {
        return (Object->*Method)(std::forward<Args>(args)...);
    };
}

enum class TOperation { opInsert, opRemove };

// An owner destroys what it owns, last created first, when it is destroyed.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }

    std::string Name;

protected:
    // Told when a component is inserted into or removed from this owner.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};
