/*
 * Puts UTF-8 text on the clipboard through Qt, and on the primary selection where the platform has
 * one; without a clipboard the text is dropped.
 */
#include "app/shell/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace glintkey {

void QtClipboard::setText(const std::string& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return;
  const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  clipboard->setText(value, QClipboard::Clipboard);
  if (clipboard->supportsSelection()) clipboard->setText(value, QClipboard::Selection);
}

}  // namespace glintkey
