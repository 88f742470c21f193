/* A program that does nothing: the file-engine check installs it for its
   version resource alone. */
int main(void) { return 0; }
