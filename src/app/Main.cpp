// The program's entry: the product backend, then the program itself.

#include "app/EditorApp.h"
#include "platform/ProductBackend.h"

int main(int argc, char** argv)
{
    auto backend = platform::CreateProductBackend(argc, argv);
    platform::InstallBackend(backend.get());
    int code = korvane::KorvaneMain();
    platform::InstallBackend(nullptr);
    return code;
}
