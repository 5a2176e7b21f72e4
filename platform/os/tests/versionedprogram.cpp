// A program that only carries a version note; the tests read it from the file.
int main()
{
    return 0;
}
