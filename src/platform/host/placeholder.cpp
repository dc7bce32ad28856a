// Placeholder so the host library exists before the front ends land.
namespace kmqt::host {
void placeholder() {}
}  // namespace kmqt::host
