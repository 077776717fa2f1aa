/*
 * Keeps a tab widget and its page control in step both ways: model notices set the tabs, and a
 * change of tab by the user sets the model's active page. A sheet and its tab are matched by the
 * sheet's name against the widget's object name, so names must differ within one page control.
 * FShowing marks changes that come from the model, so that the widget's own signal does not send
 * them back.
 */
#include "app/view/PageBindings.h"

#include "app/view/QtText.h"

#include <QTabWidget>

TPageControlBinding::TPageControlBinding(TPageControl* AModel, QTabWidget* AWidget)
    : TControlBinding(AModel, AWidget), FTabs(AWidget)
{
    RefreshAlso({TChangeKind::Style, TChangeKind::ActivePage});
    QObject::connect(FTabs, &QTabWidget::currentChanged, this, [this](int Index) {
        TPageControl* pages = Pages();
        if (FShowing || !pages)
            return;
        // With no tab left Index is -1: the widget is null, and so is the page handed to the
        // model.
        QWidget* widget = FTabs->widget(Index);
        TTabSheet* page = nullptr;
        for (TTabSheet* sheet : pages->Pages())
            if (widget && widget->objectName() == ToQString(sheet->Name))
                page = sheet;
        Handle([&] { pages->SetActivePage(page); });
    });
}

void TPageControlBinding::Place(TControlBinding* Child)
{
    auto* sheet = static_cast<TTabSheet*>(Child->Model());
    // The first tab added becomes current and emits currentChanged at once; without the flag that
    // would overwrite the model's active page.
    FShowing = true;
    FTabs->addTab(Child->Widget(), ToCaption(sheet->Caption()));
    FShowing = false;
    ShowActivePage();
}

void TPageControlBinding::Changed(const TChange& Change)
{
    switch (Change.Kind) {
    case TChangeKind::Style:
        FTabs->setTabPosition(Pages()->TabPosition() == tpBottom ? QTabWidget::South : QTabWidget::North);
        break;
    case TChangeKind::ActivePage:
        ShowActivePage();
        break;
    default:
        TControlBinding::Changed(Change);
    }
}

void TPageControlBinding::ShowActivePage()
{
    TTabSheet* active = Pages()->ActivePage();
    for (int i = 0; active && i < FTabs->count(); ++i) {
        if (FTabs->widget(i)->objectName() == ToQString(active->Name)) {
            FShowing = true;
            FTabs->setCurrentIndex(i);
            FShowing = false;
        }
    }
}

TTabSheetBinding::TTabSheetBinding(TTabSheet* AModel, QWidget* AWidget) : TControlBinding(AModel, AWidget)
{
    RefreshAlso({TChangeKind::Caption});
}

QTabWidget* TTabSheetBinding::Tabs() const
{
    auto* parent = dynamic_cast<TPageControlBinding*>(ParentBinding());
    return parent ? parent->Tabs() : nullptr;
}

void TTabSheetBinding::Changed(const TChange& Change)
{
    QTabWidget* tabs = Tabs();
    // Stays -1 while the sheet is not a tab. Notices are then dropped; Place reads the caption
    // itself when it adds the tab.
    int index = tabs ? tabs->indexOf(Widget()) : -1;
    switch (Change.Kind) {
    case TChangeKind::Caption:
        if (index >= 0)
            tabs->setTabText(index, ToCaption(static_cast<TTabSheet*>(Model())->Caption()));
        break;
    // Hides the tab and leaves the page widget alone, since the tab widget decides which page
    // shows.
    case TChangeKind::Visible:
        if (index >= 0)
            tabs->setTabVisible(index, Model()->Visible());
        break;
    default:
        TControlBinding::Changed(Change);
    }
}
