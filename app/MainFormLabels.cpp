// The file group's labels grow to their texts: a longer translation or a wider face than the
// design's widens a label at its anchored side instead of cutting its text.

#include "app/Anchors.h"
#include "app/MainForm.h"

#include <QLabel>

void TMainForm::FitLabelsToText()
{
    for (QLabel* label : {lblFileName, lblFileDate, lblFirmwDate, lblFileVersion, lblFileVer}) {
        QRect design = fileGroupAnchors_->Design(label);
        const int needed = label->sizeHint().width();
        if (needed <= design.width()) continue;
        if (label->alignment() & Qt::AlignRight)
            design.setLeft(design.right() + 1 - needed);
        else
            design.setWidth(needed);
        fileGroupAnchors_->SetDesign(label, design);
    }
}
