// A window that offers one URI for dragging, as a file manager or a browser
// does: `drag_source X Y URI`. It shows at (X, Y), 200 x 200, and ends when
// the drag ends (exit 0 when the drop was taken, 1 otherwise) or after 60 s.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

namespace {

std::string uri;
int status = 1;

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
  if (info == 0) {
    gchar* uris[] = {const_cast<gchar*>(uri.c_str()), nullptr};
    gtk_selection_data_set_uris(data, uris);
  } else {
    gtk_selection_data_set_text(data, uri.c_str(), -1);
  }
}

void dragEnd(GtkWidget*, GdkDragContext*, gpointer) { gtk_main_quit(); }

gboolean dragFailed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  status = 1;
  return FALSE;
}

void dropTaken(GdkDragContext*, gpointer) { status = 0; }

void dragBegin(GtkWidget*, GdkDragContext* context, gpointer) {
  g_signal_connect(context, "drop-performed", G_CALLBACK(dropTaken), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 4) return 2;
  uri = argv[3];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                              {const_cast<gchar*>("text/plain"), 0, 1}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, targets, 2, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_LINK));
  g_signal_connect(box, "drag-data-get", G_CALLBACK(dataGet), nullptr);
  g_signal_connect(box, "drag-begin", G_CALLBACK(dragBegin), nullptr);
  g_signal_connect(box, "drag-end", G_CALLBACK(dragEnd), nullptr);
  g_signal_connect(box, "drag-failed", G_CALLBACK(dragFailed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_timeout_add_seconds(60, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return status;
}
