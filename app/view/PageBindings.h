#pragma once
// A page control and its tab sheets: a tab widget with one tab per sheet.

#include "app/view/ControlBinding.h"

class QTabWidget;

class TPageControlBinding : public TControlBinding {
public:
    TPageControlBinding(TPageControl* AModel, QTabWidget* AWidget);
    QTabWidget* Tabs() const { return FTabs; }

protected:
    // A tab sheet becomes a tab.
    void Place(TControlBinding* Child) override;
    void Changed(const TChange& Change) override;

private:
    TPageControl* Pages() const { return static_cast<TPageControl*>(Model()); }
    void ShowActivePage();

    QTabWidget* FTabs;
    bool FShowing = false;
};

class TTabSheetBinding : public TControlBinding {
public:
    TTabSheetBinding(TTabSheet* AModel, QWidget* AWidget);

protected:
    void Changed(const TChange& Change) override;

private:
    QTabWidget* Tabs() const;
};
