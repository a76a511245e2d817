// Linked with every object of the core library and nothing from QtGui or
// QtWidgets; building it is the check.
int main()
{
    return 0;
}
