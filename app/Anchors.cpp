/*
 * Keeps absolutely placed controls anchored as their parent is resized. Each added control keeps a
 * design rectangle, and Apply moves or stretches it by how far the parent's width differs from the
 * design width. The filter installed on the parent reruns Apply on each resize, and SetDesign
 * applies a replaced rectangle at once.
 */
#include "app/Anchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

Anchors::Anchors(QWidget* parent, int designWidth)
    : QObject(parent), parent_(parent), designWidth_(designWidth)
{
    parent->installEventFilter(this);
}

void Anchors::Add(QWidget* control, int edges)
{
    items_.push_back({control, control->geometry(), edges});
}

void Anchors::SetDesign(QWidget* control, const QRect& design)
{
    for (Item& item : items_)
        if (item.control == control) item.design = design;
    Apply();
}

QRect Anchors::Design(QWidget* control) const
{
    for (const Item& item : items_)
        if (item.control == control) return item.design;
    return control->geometry();
}

void Anchors::Apply()
{
    const int grow = parent_->width() - designWidth_;
    for (const Item& item : items_) {
        QRect r = item.design;
        // With a design width of 600 and a parent of 650, grow is 50. A control anchored left and
        // right widens from 100 to 150, one anchored right moves from 400 to 450, and one anchored
        // left keeps its design.
        if ((item.edges & Right) && (item.edges & Left))
            r.setWidth(item.design.width() + grow);
        else if (item.edges & Right)
            r.moveLeft(item.design.left() + grow);
        item.control->setGeometry(r);
    }
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent_ && event->type() == QEvent::Resize) Apply();
    return QObject::eventFilter(watched, event);
}
