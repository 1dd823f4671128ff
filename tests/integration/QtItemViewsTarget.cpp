// A Qt window of item views, for the desktop tests of labels on rows: a
// tree of 200 rows, a table of 200 rows in two columns, or a list of 200
// items, chosen by the first argument (tree, table, list). Prints
// "shown <x> <y> <width> <height>" once the window is placed (root
// coordinates) and "current <row>" each time a row becomes current.
//   qt_item_views_target tree|table|list <x> <y>
#include <QApplication>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <string_view>

namespace {

void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

QStandardItemModel* rows(QObject* parent, int columns) {
  auto* model = new QStandardItemModel(200, columns, parent);
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < columns; ++column) {
      model->setItem(row, column, new QStandardItem(QStringLiteral("Row %1 cell %2").arg(row).arg(column)));
    }
  }
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::string_view kind = argc > 1 ? argv[1] : "tree";
  QAbstractItemView* view = nullptr;
  if (kind == "list") {
    auto* list = new QListWidget;
    for (int row = 0; row < 200; ++row) list->addItem(QStringLiteral("Item %1").arg(row));
    view = list;
  } else if (kind == "table") {
    auto* table = new QTableView;
    table->setModel(rows(table, 2));
    view = table;
  } else {
    auto* tree = new QTreeView;
    tree->setModel(rows(tree, 2));
    view = tree;
  }
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(view);
  window.setWindowTitle(QStringLiteral("Qt item views"));
  window.resize(500, 400);
  if (argc > 3) window.move(QString(argv[2]).toInt(), QString(argv[3]).toInt());
  QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged,
                   [](const QModelIndex& current) { say(QStringLiteral("current %1").arg(current.row())); });
  window.show();
  QTimer::singleShot(300, [&window] {
    const QRect frame = window.geometry();
    say(QStringLiteral("shown %1 %2 %3 %4")
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height()));
  });
  return QApplication::exec();
}
