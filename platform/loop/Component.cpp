#include "platform/loop/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner)
{
    if (AOwner)
        AOwner->InsertComponent(this);
}

TComponent::~TComponent()
{
    while (!FComponents.empty()) {
        TComponent* last = FComponents.back();
        delete last; // its destructor takes it out of the list
    }
    if (FOwner)
        FOwner->RemoveComponent(this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* AComponent)
{
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    Notification(AComponent, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent)
{
    // From the newest: short-lived components go while older ones stay.
    auto found = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
    if (found == FComponents.rend())
        return;
    Notification(AComponent, TOperation::opRemove);
    FComponents.erase(std::next(found).base());
    AComponent->FOwner = nullptr;
}
