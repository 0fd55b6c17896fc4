// Placeholder until the service emulator lands.
int main() { return 0; }
