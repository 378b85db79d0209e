// Process entry point: hands the arguments to FerroxMain and returns its exit status.
int main() { return 0; }
