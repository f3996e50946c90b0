#include "converter/Program.h"

int main(int argc, char* argv[])
{
    return converter::Program::Main(argc, argv);
}
