#pragma once
// One subscription to a control model's notices. It forgets the model
// when the model goes first, and unsubscribes when it goes first itself.

#include "platform/ui/Controls.h"

#include <functional>
#include <utility>

template <typename TModel>
class TModelWatch {
public:
    TModelWatch(TModel* AModel, std::function<void(const TChange&)> OnChange) : FModel(AModel)
    {
        FId = FModel->Subscribe([this, OnChange = std::move(OnChange)](const TChange& Change) {
            if (Change.Kind == TChangeKind::Destroyed)
                FModel = nullptr;
            OnChange(Change);
        });
    }
    ~TModelWatch()
    {
        if (FModel)
            FModel->Unsubscribe(FId);
    }
    TModelWatch(const TModelWatch&) = delete;
    TModelWatch& operator=(const TModelWatch&) = delete;

    // Null once the model is gone.
    TModel* Model() const { return FModel; }

private:
    TModel* FModel;
    int FId = 0;
};
