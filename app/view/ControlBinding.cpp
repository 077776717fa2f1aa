#include "app/view/ControlBinding.h"

#include "app/view/QtText.h"

#include "platform/ui/Application.h"

#include <QEvent>
#include <QFont>
#include <QPalette>

// The widget is the QObject parent, so the binding is deleted with it.
TControlBinding::TControlBinding(TControl* AModel, QWidget* AWidget)
    : QObject(AWidget), FWidget(AWidget), FWatch(AModel, [this](const TChange& Change) { Changed(Change); })
{
    FWidget->setObjectName(ToQString(AModel->Name));
    FWidget->installEventFilter(this);
}

void TControlBinding::Refresh()
{
    for (TChangeKind kind : {TChangeKind::Enabled, TChangeKind::Visible, TChangeKind::Hint, TChangeKind::Font,
                             TChangeKind::Cursor})
        Changed(TChange{kind});
    for (TChangeKind kind : FRefreshKinds)
        Changed(TChange{kind});
}

void TControlBinding::RefreshAlso(std::initializer_list<TChangeKind> Kinds)
{
    FRefreshKinds.insert(FRefreshKinds.end(), Kinds);
}

void TControlBinding::Changed(const TChange& Change)
{
    TControl* model = Model();
    switch (Change.Kind) {
    // The model is going away, so it is not read here and the widget is only hidden.
    case TChangeKind::Destroyed:
        FWidget->hide();
        break;
    case TChangeKind::Enabled:
        FWidget->setEnabled(model->Enabled());
        break;
    case TChangeKind::Visible:
        FWidget->setVisible(model->Visible());
        // Hidden children take no space, so the siblings have to move when this changes.
        ArrangeParent();
        break;
    case TChangeKind::Hint:
        FWidget->setToolTip(ToCaption(model->Hint()));
        break;
    case TChangeKind::Font:
        ShowFont();
        break;
    case TChangeKind::Cursor:
        if (model->Cursor() == crHandPoint)
            FWidget->setCursor(Qt::PointingHandCursor);
        else
            FWidget->unsetCursor();
        break;
    // The widget does not place itself, because its place depends on the siblings laid out before
    // it.
    case TChangeKind::Bounds:
    case TChangeKind::Align:
        ArrangeParent();
        break;
    default:
        break;
    }
}

// What the model leaves empty comes from the parent, as Qt's font
// propagation does for every attribute not set here.
void TControlBinding::ShowFont()
{
    const TFont& model = Model()->Font();
    // Built anew each time, so that an attribute switched off in the model falls back to the
    // parent's.
    QFont font;
    if (!model.Name.empty())
        font.setFamilies({ToQString(model.Name)});
    if (model.Height > 0)
        font.setPixelSize(model.Height);
    if (model.Bold)
        font.setBold(true);
    if (model.Underline)
        font.setUnderline(true);
    if (model.Pitch == fpFixed) {
        font.setFixedPitch(true);
        font.setStyleHint(QFont::TypeWriter);
    }
    FWidget->setFont(font);
    // Labels, edits and buttons draw their text with different palette roles, so all three are
    // set.
    if (model.Color != clDefault) {
        QPalette palette = FWidget->palette();
        palette.setColor(QPalette::WindowText, ToQColor(model.Color));
        palette.setColor(QPalette::Text, ToQColor(model.Color));
        palette.setColor(QPalette::ButtonText, ToQColor(model.Color));
        FWidget->setPalette(palette);
    }
    // Another font changes the size hint, and with it the space this widget needs.
    ArrangeParent();
}

void TControlBinding::Adopt(TControlBinding* Child)
{
    Child->FParentBinding = this;
    Place(Child);
}

void TControlBinding::Place(TControlBinding* Child)
{
    // Qt hides a widget when its parent changes, so its visibility has to be set after this, as
    // Refresh does.
    Child->Widget()->setParent(FWidget);
    FChildren.emplace_back(Child);
}

QSize TControlBinding::LayoutSize() const
{
    TControl* model = Model();
    QSize own = FWidget->sizeHint();
    // A model size of 0 means the widget's own: 0 by 25 with a hint of 80 by 20 gives 80 by 25.
    return QSize(model->Width() > 0 ? model->Width() : own.width(), model->Height() > 0 ? model->Height() : own.height());
}

void TControlBinding::ArrangeParent()
{
    if (FParentBinding)
        FParentBinding->ArrangeChildren();
}

void TControlBinding::ArrangeChildren()
{
    // The space still free; each aligned child cuts its strip from it.
    QRect area = FWidget->contentsRect();
    auto place = [&](TAlign Align) {
        for (const QPointer<TControlBinding>& child : FChildren) {
            // The pointer is null once a child binding has been deleted, and such a child is
            // passed over.
            TControl* model = child ? child->Model() : nullptr;
            if (!model || !model->Visible() || model->Align() != Align)
                continue;
            QSize size = child->LayoutSize();
            QRect rect = area;
            switch (Align) {
            case alTop:
                rect.setHeight(size.height());
                // QRect's bottom is the last row inside, hence the 1: with rows 0 to 99, a child
                // 20 high takes 0 to 19 and leaves 20 to 99.
                area.setTop(rect.bottom() + 1);
                break;
            case alBottom:
                // In the same area, a child 20 high starts at 99 + 1 - 20 = 80, and the rest ends
                // at 79.
                rect.setTop(area.bottom() + 1 - size.height());
                area.setBottom(rect.top() - 1);
                break;
            case alLeft:
                rect.setWidth(size.width());
                area.setLeft(rect.right() + 1);
                break;
            case alRight:
                rect.setLeft(area.right() + 1 - size.width());
                area.setRight(rect.left() - 1);
                break;
            case alNone:
                rect = QRect(QPoint(model->Left(), model->Top()), size);
                break;
            // Takes all that is left and does not reduce it, so two such children would lie over
            // each other.
            case alClient:
                break;
            }
            // A new size sends the child a resize event, and its own eventFilter then arranges the
            // next level.
            child->Widget()->setGeometry(rect);
        }
    };
    // The order decides the corners: top and bottom get the full width, left and right the height
    // between them. Children without alignment come last and use the model's position.
    for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient, alNone})
        place(align);
}

bool TControlBinding::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FWidget && Event->type() == QEvent::Resize)
        ArrangeChildren();
    return QObject::eventFilter(Watched, Event);
}

void TControlBinding::Handle(const std::function<void()>& Call)
{
    Application->CallHandler(Call);
}
