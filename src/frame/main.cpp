// Entry point; the start-up order is built up as the subsystems arrive.
int main() {
    return 0;
}
