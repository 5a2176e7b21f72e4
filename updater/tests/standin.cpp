// Stands in for the client program in a product folder; the tests build it at
// the versions they need through its version note.
int main()
{
    return 0;
}
