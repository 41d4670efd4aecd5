// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QIdentityProxyModel>

#include <array>
#include <functional>

// The engine's port rows as the window shows them: headers and link-state labels in the interface language,
// the row images, and the comment column edited in place.
class CPortListPresentation : public QIdentityProxyModel {
    Q_OBJECT
public:
    // Stores a comment typed into the list for the port of the id.
    using CommentSink = std::function<void(int vspId, const QString& comment)>;

    CPortListPresentation(QAbstractItemModel& rows, CommentSink storeComment, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The link column's text in the interface language: its label (a LinkLabel, such as "[Connected]")
    // followed by its detail.
    static QString LocalizedLinkState(int label, QString detail);

private:
    CommentSink m_storeComment;
    std::array<QIcon, 5> m_images;
};
