// The resource library carries only compiled-in files; this unit gives it a symbol.
namespace zarvo::resources {
int anchor() { return 0; }
} // namespace zarvo::resources
