// SPDX-License-Identifier: GPL-3.0-or-later
#include "CPortListPresentation.h"

#include "CPortListModel.h"
#include "ProgramIcons.h"
#include "UiText.h"
#include "UiTextIds.h"

namespace {

// Header texts of the five columns.
constexpr int HeaderTexts[PortRowView::ColumnCount] = {text_id::VirtualPort, text_id::VirtualPortSetup,
                                                       text_id::NetworkState, text_id::Comment,
                                                       text_id::Program};
// The texts of the link labels, in the order of LinkLabel after None.
constexpr int LinkLabelTexts[] = {text_id::NotConnectedLabel, text_id::SslConnectedLabel,
                                  text_id::ConnectedLabel,    text_id::ConnectingLabel,
                                  text_id::SslListeningLabel, text_id::ListeningLabel,
                                  text_id::SslConnectingLabel};

} // namespace

// The row icons are built once here and then handed out by index in data(). The source model is
// set last, after the icons exist.
CPortListPresentation::CPortListPresentation(QAbstractItemModel& rows, CommentSink storeComment,
                                             QObject* parent)
    : QIdentityProxyModel(parent), m_storeComment(std::move(storeComment)) {
    for (int image = 0; image < RowImageCount; ++image)
        m_images[image] = RowIcon(image);
    setSourceModel(&rows);
}

QString CPortListPresentation::LocalizedLinkState(int label, QString detail) {
    // An error text ends with a line break, which a one-line cell would show as a cut.
    while (!detail.isEmpty() && detail.back().isSpace())
        detail.chop(1);
    // A label of 0 or less, or one above the seven texts, gives no prefix and only the trimmed
    // detail. Example: label 2 gives the text of SslConnectedLabel followed by the detail, with
    // its trailing line break removed.
    if (label <= 0 || label > static_cast<int>(std::size(LinkLabelTexts)))
        return detail.trimmed();
    return UiText(LinkLabelTexts[label - 1]) + detail;
}

QVariant CPortListPresentation::data(const QModelIndex& index, int role) const {
    const int column = index.column();
    // The link column's shown text is built from two of the source's roles, the label number and
    // the detail, and not from the source's display text.
    if (role == Qt::DisplayRole && column == CPortListModel::LinkColumn)
        return LocalizedLinkState(
            QIdentityProxyModel::data(index, CPortListModel::LinkLabelRole).toInt(),
            QIdentityProxyModel::data(index, CPortListModel::LinkDetailRole).toString());
    // The port and link columns show the icon whose index the source gives in ImageRole. A missing
    // index, or one outside the icons, gives no icon.
    if (role == Qt::DecorationRole &&
        (column == CPortListModel::PortColumn || column == CPortListModel::LinkColumn)) {
        const QVariant image = QIdentityProxyModel::data(index, CPortListModel::ImageRole);
        if (image.isValid() && image.toInt() >= 0 && image.toInt() < RowImageCount)
            return m_images[image.toInt()];
        return {};
    }
    return QIdentityProxyModel::data(index, role);
}

bool CPortListPresentation::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role == Qt::EditRole && index.column() == CPortListModel::CommentColumn) {
        // A typed comment is not written into the source model. It goes to the sink with the row's
        // port id, and true is returned at once to tell the view the edit was taken.
        m_storeComment(index.data(CPortListModel::VspIdRole).toInt(), value.toString());
        return true;
    }
    return QIdentityProxyModel::setData(index, value, role);
}

Qt::ItemFlags CPortListPresentation::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QIdentityProxyModel::flags(index);
    // Only comment cells become editable; every other column keeps the source's flags.
    if (index.column() == CPortListModel::CommentColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant CPortListPresentation::headerData(int section, Qt::Orientation orientation, int role) const {
    // The five column headers come from the text table. Any other section, orientation or role
    // falls through to the source.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < PortRowView::ColumnCount)
        return UiText(HeaderTexts[section]);
    return QIdentityProxyModel::headerData(section, orientation, role);
}
